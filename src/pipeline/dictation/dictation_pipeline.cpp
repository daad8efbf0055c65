/*
 * Turns recorded samples into a raw transcript, and a transcript into text to insert, by rules
 * alone or by a language model whose answer is checked. process settles the language first because
 * the options depend on it. It then splits off a subject line or headings, running itself again on
 * the remaining text, or else corrects terms, applies the writing rules and chooses between rules
 * and model. A rules-only text is ready before the model is asked, so an engine error or rejected
 * reply still yields a result. runCommand is a separate path that rewrites a selection on a spoken
 * instruction.
 */
#include "pipeline/dictation/dictation_pipeline.h"

#include <set>

#include "core/base/log.h"
#include "pipeline/dictation/code_format.h"
#include "pipeline/dictation/email_layout.h"
#include "pipeline/dictation/rewrite_checks.h"
#include "pipeline/dictation/text_support.h"
#include "text/regex.h"
#include "text/text.h"
#include "pipeline/text_transforms.h"

namespace talvenor {

namespace {

std::size_t whiteSpaceWordCount(std::string_view text) { return text::words(text).size(); }

bool isGermanOrEnglish(const std::optional<std::string>& code) { return code && (*code == "de" || *code == "en"); }

bool hasMedicalOrLegal(const std::set<std::string>& rules) { return rules.count("medical") || rules.count("legal"); }

}  // namespace

// A missing rule set or clock is replaced by a default, so passes_ and clock_ can be dereferenced
// unchecked, while a single pass inside the rule set may be empty and is tested before its call. A
// null cleaner is allowed and means no model; the transcriber is called without a check.
DictationPipeline::DictationPipeline(std::shared_ptr<TranscriptionEngine> transcriber,
                                     std::shared_ptr<CleanupEngine> cleaner, PromptBuilder prompts,
                                     std::shared_ptr<const RulePasses> passes,
                                     std::shared_ptr<const MonotonicClock> clock)
    : transcriber_(std::move(transcriber)),
      cleaner_(std::move(cleaner)),
      prompts_(std::move(prompts)),
      passes_(passes ? std::move(passes) : std::make_shared<const RulePasses>()),
      clock_(clock ? std::move(clock) : std::make_shared<const SystemMonotonicClock>()) {}

DictationPipeline::Transcript DictationPipeline::transcribe(const std::vector<float>& samples,
                                                            RecognitionLanguage language,
                                                            bool muteBackgroundVoices) const {
  const MonoTime start = clock_->now();
  std::string text = transcriber_->transcribe(samples, language, muteBackgroundVoices);
  return {std::move(text), wholeMilliseconds(start, clock_->now())};
}

// ---------------------------------------------------------------------------
// Lexicon and rule helpers

std::int64_t DictationPipeline::termCount(const PackLexiconRef& lexicon) const {
  if (!lexicon || !passes_->lexiconTermCount) return 0;
  return passes_->lexiconTermCount(*lexicon);
}

std::pair<std::string, std::int64_t> DictationPipeline::correctWith(const PackLexiconRef& lexicon,
                                                                    std::string text) const {
  if (!lexicon || !passes_->lexiconCorrect) return {std::move(text), 0};
  return passes_->lexiconCorrect(*lexicon, text);
}

std::string DictationPipeline::repairGermanDomains(std::string_view text) const {
  // A dotted name glued to a spoken "punkte" gets the German top-level domain.
  static const text::Regex domain(R"((?<![\p{L}\p{N}])([\p{L}\p{N}_-]+\.[\p{L}\p{N}._-]*?)punkte(?![\p{L}\p{N}]))",
                                  text::RegexOption::caseInsensitive);
  return domain.replaceAll(text, "$1.de");
}

// The rule names come in separately from o.rules so that process can pass an empty set for snippet
// text. German dates and ranges are converted first, so the medical and legal passes see the
// converted text. A rules language other than "de" or "en" returns the text unchanged.
std::string DictationPipeline::writingRules(std::string text, const std::set<std::string>& rules,
                                            const PipelineOptions& o) const {
  const RulePasses& p = *passes_;
  if (o.rulesLanguage == "de") {
    if (hasMedicalOrLegal(rules) && p.applyGermanDatesAndRanges) text = p.applyGermanDatesAndRanges(text);
    if (rules.count("medical") && p.applyMedicalRules) text = p.applyMedicalRules(text, drugNames(text, o));
    if (rules.count("legal") && p.applyLegalRules) text = p.applyLegalRules(text);
  } else if (o.rulesLanguage == "en") {
    if (p.applyEnglishRules) text = p.applyEnglishRules(text, rules, o.englishVariant);
  }
  return text;
}

std::string DictationPipeline::rulesOnlyText(std::string_view input, const PipelineOptions& o) const {
  std::string text(input);
  if (o.rulesLanguage == "en" && !o.rules.empty() && o.packs && passes_->convertSpelling) {
    text = passes_->convertSpelling(*o.packs, text, o.englishVariant == EnglishVariant::uk);
  }
  return writingRules(std::move(text), o.rules, o);
}

// The test is a substring search on case-folded text, so "Kommando" also makes it gather the
// names. Dictionary terms come first, then the protected terms, which already leave out those in
// the dictionary.
std::vector<std::string> DictationPipeline::drugNames(std::string_view text, const PipelineOptions& o) const {
  // Only a spoken "komma" asks for them.
  if (text::caseFolded(text).find("komma") == std::string::npos) return {};
  std::vector<std::string> names;
  for (const auto& entry : o.dictionary) names.push_back(entry.term);
  for (auto& term : protectedTerms(text, o)) names.push_back(std::move(term));
  return names;
}

// Collects at most 50 lexicon terms, project before packs, so a project that fills the list leaves
// no room for the pack. Seeding the seen set with the dictionary and comparing in lower case drops
// repeats: with "Ibuprofen" in the dictionary, a lexicon's "ibuprofen" is skipped.
std::vector<std::string> DictationPipeline::protectedTerms(std::string_view text, const PipelineOptions& o) const {
  std::set<std::string> seen;
  for (const auto& entry : o.dictionary) seen.insert(text::lowercased(entry.term));
  std::vector<std::string> out;
  for (const PackLexiconRef* lexicon : {&o.project, &o.packs}) {
    if (!*lexicon || !passes_->likelyTerms) continue;
    for (const auto& term : passes_->likelyTerms(**lexicon, text, 50)) {
      if (out.size() >= 50) return out;
      if (seen.insert(text::lowercased(term)).second) out.push_back(term);
    }
  }
  return out;
}

std::string DictationPipeline::finishedRulesText(std::string_view transcript, const std::optional<std::string>& code,
                                                 const PipelineOptions& options) const {
  // The transcript that process hands in has already been through writingRules, so those passes
  // run over their own output here; a pass added there has to cope with that.
  return rulesOnlyText(TextTransforms::tidyText(transcript, code.value_or("")), options);
}

// A detected "de" or "en" beats the caller's code, and no detection keeps it. Another result gets
// a second look: a list of drug names read as "la" under a "de" fallback stays "de" if the lexicon
// recognises most of it, and otherwise becomes "la".
std::optional<std::string> DictationPipeline::settleLanguage(std::string_view text,
                                                             const std::optional<std::string>& fallback,
                                                             const PackLexicon* tieBreakLexicon) const {
  const auto detected =
      passes_->dominantLanguage ? passes_->dominantLanguage(text, 4, 0.6) : std::optional<std::string>();
  if (!detected) return fallback;
  if (*detected == "de" || *detected == "en") return detected;
  // Another language: a transcript made mostly of the German or English
  // pack's terms keeps the caller's language (term lists read as foreign).
  if (isGermanOrEnglish(fallback) && tieBreakLexicon && passes_->isMostlyTerms &&
      passes_->isMostlyTerms(*tieBreakLexicon, text)) {
    return fallback;
  }
  return detected;
}

// ---------------------------------------------------------------------------
// process

DictationResult DictationPipeline::process(const std::string& raw, std::int64_t transcribeMs,
                                           const PipelineOptions& handedOptions,
                                           const std::optional<std::string>& handedCode, bool wholeText) const {
  const RulePasses& p = *passes_;
  // 1. Empty input.
  if (raw.empty()) return DictationResult::emptyInput(transcribeMs);

  // 2. Settle the language.
  std::optional<std::string> code = handedCode;
  PipelineOptions options = handedOptions;
  if (!handedOptions.languageResolved) {
    const PackLexicon* setupLexicon = nullptr;
    if (handedCode) {
      const auto it = handedOptions.byLanguage.find(*handedCode);
      if (it != handedOptions.byLanguage.end()) setupLexicon = it->second.packs.get();
    }
    // Without a setup for the handed code there is no tie-break.
    code = settleLanguage(raw, handedCode, setupLexicon);
    options = handedOptions.resolvedOptions(code);
  }

  // 3. Subject line.
  if (wholeText && options.emailLayout) {
    if (auto split = EmailLayout::splitSubject(raw)) {
      // The rest goes through all of process with the options and code settled here, while the
      // subject gets only dictionary and lexicon corrections and never reaches the model. The
      // inner result knows only the rest, so rawText is set back to the full input below. If the
      // rest yields no text, the subject stands alone without blank lines.
      DictationResult result = process(split->second, transcribeMs, options, code, true);
      std::string subject = TextTransforms::applyDictionary(split->first, options.dictionary).text;
      subject = correctWith(options.project, std::move(subject)).first;
      subject = correctWith(options.packs, std::move(subject)).first;
      result.rawText = raw;
      result.finalText = result.finalText.empty() ? subject : subject + "\n\n" + result.finalText;
      // A sectioned rest is inserted from its document: the subject must be
      // in it too, or it would be lost on insertion.
      if (result.document) {
        result.document->blocks.insert(result.document->blocks.begin(), FormattedText::Block::paragraph(subject));
      }
      return result;
    }
  }

  // 4. Sections.
  if (!options.headings.empty() && !options.shell && p.splitSections) {
    const auto parts = p.splitSections(raw, options.headings, options.headingsNotAfter, options.rulesLanguage);
    const bool anyHeading =
        std::any_of(parts.begin(), parts.end(), [](const SectionPart& part) { return part.heading.has_value(); });
    if (anyHeading) return processSections(parts, raw, transcribeMs, options, code);
  }

  // 5. Spoken casing.
  std::string text = options.casing ? applyCasingCommands(raw) : raw;

  // 6. Snippets.
  auto snippets = TextTransforms::applySnippets(text, options.snippets);
  text = std::move(snippets.text);
  const bool snippetUsed = snippets.used;

  // 7. Dictionary.
  auto dictionary = TextTransforms::applyDictionary(text, options.dictionary);
  text = std::move(dictionary.text);
  std::int64_t hits = dictionary.hits;

  // 8. Lexicons.
  if (!snippetUsed) {
    // The pack lexicon works on the project's output, so project terms are settled first. Text
    // with a snippet skips both, which keeps lexicon correction from altering the snippet's
    // wording.
    auto [projectText, projectHits] = correctWith(options.project, std::move(text));
    auto [packText, packHits] = correctWith(options.packs, std::move(projectText));
    text = std::move(packText);
    hits += projectHits + packHits;
  }

  DictationResult result;
  result.rawText = raw;
  result.transcribeMs = transcribeMs;
  result.dictionaryHits = hits;

  // 9. Spoken shell command.
  if (options.shell && !snippetUsed && looksLikeShellCommand(text)) {
    result.finalText = formatTerminalCommand(text);
    return result;
  }

  // 10. Spoken punctuation and addresses.
  if (p.applySpokenQuotes) text = p.applySpokenQuotes(text);
  if (p.applyEnumerationWords) text = p.applyEnumerationWords(text);
  text = repairGermanDomains(text);
  if (p.applySpokenAddresses) text = p.applySpokenAddresses(text);

  // 11. Rule passes: what the model sees and the checks compare against.
  const std::string transcript =
      writingRules(std::move(text), snippetUsed ? std::set<std::string>{} : options.rules, options);

  // 12. Language again.
  const std::optional<std::string> secondCode = settleLanguage(transcript, code, options.packs.get());
  // This detection can differ from the one in step 2 because it sees the corrected text. It steers
  // the steps from here on, but options stay as they were resolved, so the rule set does not
  // switch with it.
  result.languageCode = secondCode;

  // 13. Translation.
  const bool translating = options.outputLanguage && options.outputLanguage != secondCode;
  const bool layout = wholeText && options.emailLayout;

  // 14. Choice of road.
  result.snippetUsed = snippetUsed;
  if (snippetUsed) {
    result.finalText = layout ? EmailLayout::format(transcript, secondCode) : transcript;
    return result;
  }
  // Below four words only a translation calls for the model: "Danke bis morgen" goes by the rules
  // unless an output language is set that differs from the detected one. An undetected language
  // counts as different.
  const bool modelRuns =
      options.useLLM && cleaner_ && (whiteSpaceWordCount(transcript) >= 4 || translating);
  if (!modelRuns) {
    const std::string rules = finishedRulesText(transcript, secondCode, options);
    result.finalText = layout ? EmailLayout::format(rules, secondCode) : rules;
    // A translation still due at this point means the model is switched off or absent, so the text
    // stays in its source language.
    result.translationFailed = translating;
    return result;
  }

  // 15. Model stage: preparation.
  const MonoTime start = clock_->now();
  // Unset means no lexicon reported any terms; an empty list means one was consulted and nothing
  // likely was found. The request passes that difference on.
  std::optional<std::vector<std::string>> protectedList;
  if (termCount(options.project) > 0 || termCount(options.packs) > 0) {
    protectedList = protectedTerms(transcript, options);
  }
  std::vector<std::string> dictionaryTerms;
  for (const auto& entry : options.dictionary) dictionaryTerms.push_back(entry.term);
  std::vector<std::string> terms = dictionaryTerms;
  if (protectedList) terms.insert(terms.end(), protectedList->begin(), protectedList->end());

  bool slips = false;
  std::vector<std::string> passages;
  // The search for English inside German applies only when the text stays German and recognition
  // was not set to English. Passages are looked for only if the slip test did not fire, so at most
  // one of the two hints is set.
  const bool germanSource =
      !translating && options.language != RecognitionLanguage::en && secondCode == std::optional<std::string>("de");
  if (germanSource) {
    if (p.englishSlips && p.englishSlips(transcript, terms)) {
      slips = true;
      appLog().notice("cleanup: English slips in a German transcript");
    }
    if (!slips && p.englishPassages) passages = p.englishPassages(transcript);
  }

  CleanupRequest request;
  request.transcript = transcript;
  request.appName = options.appName;
  request.styleInstruction = options.styleInstruction;
  request.dictionary = dictionaryTerms;
  request.languageCode = secondCode;
  request.customStyle = options.customStyle;
  request.outputLanguageCode = options.outputLanguage;
  request.terms = protectedList;
  request.specialty = options.specialty;
  request.misheardEnglish = slips;

  // German speech with English output expects "en"; without an output language the detected code
  // counts. The rewrite is checked, freed of fillers and laid out by this code, while the fallback
  // uses secondCode because its text is never translated.
  const std::optional<std::string> expected = options.outputLanguage ? options.outputLanguage : secondCode;
  const PromptMessages messages = p.cleanupMessages
                                      ? p.cleanupMessages(request, prompts_.cleanupTemplate)
                                      : PromptMessages{prompts_.cleanupTemplate, std::string(), transcript};
  const std::string fallback = finishedRulesText(transcript, secondCode, options);
  // The limit grows with the text: 20 words allow 20 * 3 + 64 = 124 tokens.
  const int tokenLimit = static_cast<int>(whiteSpaceWordCount(transcript)) * 3 + 64;

  // Serves the three failure exits below: engine error, unusable reply and failed check. The time
  // spent on the model is still reported, and translationFailed tells the caller that the text is
  // in the source language.
  auto fallBack = [&](std::string failure) {
    result.finalText = layout ? EmailLayout::format(fallback, secondCode) : fallback;
    result.llmFailure = std::move(failure);
    result.translationFailed = translating;
    result.cleanupMs = wholeMilliseconds(start, clock_->now());
    return result;
  };

  std::string reply;
  try {
    reply = cleaner_->generate(messages.system, messages.userPrefix, messages.user, tokenLimit);
  } catch (...) {
    // 16. Engine failure.
    const std::string description = describeError(std::current_exception());
    appLog().notice("cleanup model failed, rules used: %{public}s", description);
    return fallBack("error: " + description);
  }

  // 17. Reply.
  const std::optional<std::string> cleaned =
      p.extractCleanedText ? p.extractCleanedText(reply, transcript)
                           : (text::trimmed(reply).empty() ? std::nullopt
                                                           : std::optional<std::string>(text::trimmed(reply)));
  if (!cleaned) return fallBack("rejected");
  RewriteChecks::Inputs inputs;
  inputs.transcript = transcript;
  inputs.cleaned = *cleaned;
  inputs.options = &options;
  inputs.expectedLanguage = expected;
  inputs.translating = translating;
  inputs.englishSlips = slips;
  inputs.terms = terms;
  inputs.englishPassages = passages;
  const auto rulesOnly = [&](std::string_view t) { return rulesOnlyText(t, options); };
  if (auto failure = RewriteChecks::run(p, inputs, rulesOnly)) return fallBack(std::move(*failure));

  // 18. Acceptance: the rewrite brought back under the rules.
  std::string accepted = TextTransforms::applyDictionary(*cleaned, options.dictionary).text;
  // The model may have changed spellings that were already corrected, so dictionary, project and
  // pack run again in the same order as before. Their hits are not added to dictionaryHits, which
  // counts the spoken text alone. Layout comes last so that no later step rewrites the arranged
  // lines.
  accepted = correctWith(options.project, std::move(accepted)).first;
  accepted = correctWith(options.packs, std::move(accepted)).first;
  if (p.restoreTermCase) accepted = p.restoreTermCase(accepted, protectedList.value_or(std::vector<std::string>{}));
  accepted = TextTransforms::removeFillers(accepted, expected.value_or(""));
  accepted = repairGermanDomains(accepted);
  if (p.applySpokenAddresses) accepted = p.applySpokenAddresses(accepted);
  if (p.repairEmailAddresses) accepted = p.repairEmailAddresses(accepted, transcript);
  accepted = removeUnspokenGreeting(accepted, transcript, options.customStyle);
  accepted = rulesOnlyText(accepted, options);
  if (layout) accepted = EmailLayout::format(accepted, expected);

  // 19. Model-stage result.
  result.finalText = std::move(accepted);
  result.usedLLM = true;
  result.cleanupMs = wholeMilliseconds(start, clock_->now());
  return result;
}

// ---------------------------------------------------------------------------
// Sections

std::string capitalizeFirstWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t next = end;
    const char32_t cp = text::nextCodePoint(text, next);
    if (text::isWhitespace(cp) || cp == U',' || cp == U'.') break;
    end = next;
  }
  const std::string_view first = text.substr(0, end);
  if (first.empty()) return std::string(text);
  // Character by character: a decomposed "ü" is a lower-case letter too.
  for (const std::string_view character : text::graphemes(first)) {
    std::size_t pos = 0;
    const char32_t cp = text::nextCodePoint(character, pos);
    if (!(text::isLowercaseLetter(cp) || cp == U'-')) return std::string(text);
  }
  // Reached only when the first word consists of lower-case letters and hyphens: "x-ray shows"
  // becomes "X-ray shows", while "iPhone" and "3rd" keep their spelling.
  return text::uppercasedFirst(text);
}

DictationResult DictationPipeline::processSections(const std::vector<SectionPart>& parts, const std::string& raw,
                                                   std::int64_t transcribeMs, const PipelineOptions& settled,
                                                   const std::optional<std::string>& languageCode) const {
  PipelineOptions sectionOptions = settled;
  // Without headings process cannot split a section again, which would lead straight back here.
  sectionOptions.headings.clear();
  std::optional<std::string> carried = languageCode;
  FormattedText document;
  DictationResult result;
  result.rawText = raw;
  result.transcribeMs = transcribeMs;
  for (const auto& part : parts) {
    if (part.heading) document.blocks.push_back(FormattedText::Block::heading(*part.heading));
    if (part.body.empty()) continue;
    // The transcription time is already in the overall result, so a section gets 0. Passing false
    // for wholeText turns off subject splitting and email layout inside a section.
    const DictationResult section = process(part.body, 0, sectionOptions, carried, false);
    // If no language was handed in, the first section with a known one supplies the fallback for
    // those after it; a later section in another language does not change it.
    if (!carried && section.languageCode) carried = section.languageCode;
    if (!section.finalText.empty()) {
      document.blocks.push_back(FormattedText::Block::paragraph(capitalizeFirstWord(section.finalText)));
    }
    result.cleanupMs += section.cleanupMs;
    result.usedLLM = result.usedLLM || section.usedLLM;
    result.dictionaryHits += section.dictionaryHits;
    result.snippetUsed = result.snippetUsed || section.snippetUsed;
    result.translationFailed = result.translationFailed || section.translationFailed;
  }
  // Has to be read before document is moved into the result below.
  result.finalText = document.plainText(false);
  result.languageCode = carried;
  result.document = std::move(document);
  return result;
}

// ---------------------------------------------------------------------------
// Command on a selection

std::string parseCommandReply(std::string_view reply) {
  std::string text(reply);
  const std::size_t think = text.find("</think>");
  if (think != std::string::npos) text = text.substr(think + 8);
  for (const char* tag : {"<selected_text>", "</selected_text>", "<instruction>", "</instruction>"}) {
    text = text::replacingAll(text, tag, "");
  }
  std::string trimmedText(text::trimmed(text));
  // The prompt built by runCommand ends in "Reply:", which a model may repeat. The test needs
  // trimmed text: "</think>\nReply: Done" leaves "\nReply: Done", and trimming brings the label to
  // the front. The last trim removes the space behind it.
  if (trimmedText.rfind("Reply:", 0) == 0) trimmedText = trimmedText.substr(6);
  static const text::Regex trailing(R"(\s+$)");
  std::vector<std::string> lines;
  for (const auto line : dictation_text::splitLines(trimmedText)) lines.push_back(trailing.replaceAllLiteral(line, ""));
  return std::string(text::trimmed(dictation_text::join(lines, "\n")));
}

// Reduces a text to lower-case words and line breaks for comparison: "Hello,
// World!\r\n\r\n\r\nBye." becomes "hello world\n\nbye". Texts that differ only in case or in
// punctuation next to spaces come out equal, while a moved line break makes them differ.
std::string normalizedCommandWords(std::string_view input) {
  const std::string text = text::replacingAll(input, "\r\n", "\n");
  std::vector<std::string> taken;
  for (const auto line : dictation_text::splitLines(text)) {
    std::vector<std::string> pieces;
    std::string current;
    const std::string low = text::lowercased(line);
    std::size_t pos = 0;
    while (pos < low.size()) {
      const std::size_t start = pos;
      const char32_t cp = text::nextCodePoint(low, pos);
      // Combining marks count as part of a word, so a decomposed "ü" does not split it in two.
      if (text::isLetterOrNumber(cp) || dictation_text::isCombiningMark(cp)) {
        current.append(low, start, pos - start);
      } else if (!current.empty()) {
        pieces.push_back(std::move(current));
        current.clear();
      }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    std::string joined = dictation_text::join(pieces, " ");
    // A blank line is kept only after a non-blank one, so leading blanks vanish and runs shrink to
    // one; the loop below drops a trailing one.
    if (!joined.empty() || (!taken.empty() && !taken.back().empty())) taken.push_back(std::move(joined));
  }
  while (!taken.empty() && taken.back().empty()) taken.pop_back();
  return dictation_text::join(taken, "\n");
}

DictationResult DictationPipeline::runCommand(const std::string& instruction, const std::string& selection,
                                              std::int64_t transcribeMs, const PipelineOptions& options) const {
  DictationResult result;
  result.rawText = instruction;
  result.transcribeMs = transcribeMs;
  if (instruction.empty() || !cleaner_) return result;

  const MonoTime start = clock_->now();
  const std::string spoken = TextTransforms::applyDictionary(instruction, options.dictionary).text;
  // The opening "<instruction>" goes to generate as the separate prefix, so this string starts
  // inside that tag and closes it.
  const std::string user = spoken + "</instruction>\n<selected_text>" + selection + "</selected_text>\nReply:";
  const int tokenLimit = static_cast<int>(whiteSpaceWordCount(selection)) * 4 + 128;
  // Unlike in process there is no catch and no rules-only text to fall back on: an engine
  // exception reaches the caller.
  const std::string reply = cleaner_->generate(prompts_.commandTemplate, "<instruction>", user, tokenLimit);

  std::string text = TextTransforms::applyDictionary(parseCommandReply(reply), options.dictionary).text;
  text = removeUnspokenGreeting(text, selection, spoken);
  // Detected on the reply rather than the selection, so a command that translates the text gets
  // the layout of the new language.
  const auto language =
      passes_->dominantLanguage ? passes_->dominantLanguage(text, 4, 0.6) : std::optional<std::string>();
  if (options.emailLayout) text = EmailLayout::format(text, language);
  const bool unchanged = normalizedCommandWords(text) == normalizedCommandWords(selection);
  if (unchanged) appLog().notice("command left the selection unchanged");

  result.finalText = std::move(text);
  result.cleanupMs = wholeMilliseconds(start, clock_->now());
  result.usedLLM = true;
  result.commandUnchanged = unchanged;
  return result;
}

}  // namespace talvenor

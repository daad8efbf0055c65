#include "pipeline/dictation/rewrite_checks.h"

#include <algorithm>
#include <set>

#include "core/base/log.h"
#include "pipeline/dictation/code_format.h"
#include "pipeline/dictation/email_layout.h"
#include "text/text.h"

namespace talvenor::RewriteChecks {

namespace {

const std::set<std::string>& keepWords() {
  static const std::set<std::string> words = {"bitte", "nicht", "nichts", "kein",    "keine", "keinen", "keinem",
                                              "keiner", "keines", "nie",  "niemals", "please", "not",   "never"};
  return words;
}
const std::set<std::string>& correctionMarkers() {
  static const std::set<std::string> words = {"nein",   "nee",    "sorry", "entschuldigung", "moment", "falsch",
                                              "meine",  "no",     "actually", "wait",        "mean"};
  return words;
}
const std::set<std::string>& contrastWords() {
  static const std::set<std::string> words = {"sondern", "but"};
  return words;
}
std::string translatedKey(const std::string& key) {
  if (key == "not" || key == "kein") return "nicht";
  if (key == "never") return "nie";
  if (key == "please") return "bitte";
  return key;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool hasMedicalOrLegal(const PipelineOptions& o) { return o.rules.count("medical") || o.rules.count("legal"); }

// Lower-cased with every character that is neither a letter nor a number removed.
std::string lettersAndNumbers(std::string_view input) {
  const std::string low = text::lowercased(input);
  std::string out;
  std::size_t pos = 0;
  while (pos < low.size()) {
    const std::size_t start = pos;
    if (text::isLetterOrNumber(text::nextCodePoint(low, pos))) out.append(low, start, pos - start);
  }
  return out;
}

int countContrast(const std::vector<std::string>& words) {
  return static_cast<int>(std::count_if(words.begin(), words.end(),
                                        [](const std::string& w) { return contrastWords().count(w) > 0; }));
}

}  // namespace

std::vector<std::string> checkWords(std::string_view input) {
  const std::string low = text::replacingAll(text::lowercased(input), "\u2019", "'");
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    if (current.empty()) return;
    const std::string_view word = text::trimmedOf(current, "'");
    if (!word.empty()) out.emplace_back(word);
    current.clear();
  };
  std::size_t pos = 0;
  while (pos < low.size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(low, pos);
    if (text::isLetter(cp) || cp == U'\'') {
      current.append(low, start, pos - start);
    } else {
      flush();
    }
  }
  flush();
  return out;
}

bool rejectsLanguageChange(const RulePasses& passes, const std::optional<std::string>& expected,
                           std::string_view cleaned) {
  if (!expected) return false;
  const auto detected = passes.dominantLanguage ? passes.dominantLanguage(cleaned, 4, 0.6) : std::nullopt;
  if (!detected || *detected == *expected) return false;
  appLog().notice("cleanup rejected: language changed from %{public}s to %{public}s", *expected, *detected);
  return true;
}

bool rejectsIdentifierChange(std::string_view transcript, std::string_view cleaned) {
  long missing = 0;
  for (const auto& id : codeIdentifiers(transcript)) {
    if (cleaned.find(id) == std::string_view::npos) ++missing;
  }
  if (missing == 0) return false;
  appLog().notice("translation rejected: %{public}ld identifiers changed", missing);
  return true;
}

bool rejectsDetailChange(const RulePasses& passes, std::string_view transcript, std::string_view cleaned,
                         const PipelineOptions& options,
                         const std::function<std::string(std::string_view)>& rulesOnly) {
  if (!hasMedicalOrLegal(options)) return false;
  const std::string ruled = rulesOnly(cleaned);
  const auto added = passes.addedDetails ? passes.addedDetails(ruled, transcript, options.rulesLanguage)
                                         : std::vector<std::string>{};
  const auto dropped = passes.droppedDetails ? passes.droppedDetails(ruled, transcript, options.rulesLanguage)
                                             : std::vector<std::string>{};
  if (added.empty() && dropped.empty()) return false;
  appLog().notice("cleanup rejected: %{public}ld details added, %{public}ld left out", static_cast<long>(added.size()),
                  static_cast<long>(dropped.size()));
  return true;
}

bool rejectsMoreEnglish(const RulePasses& passes, std::string_view transcript, std::string_view cleaned,
                        const std::vector<std::string>& terms) {
  const std::set<std::string> functionWords(passes.englishFunctionWords.begin(), passes.englishFunctionWords.end());
  auto count = [&](std::string_view t) {
    if (!passes.englishSlipWords) return 0L;
    long n = 0;
    for (const auto& w : passes.englishSlipWords(t, terms)) n += functionWords.count(w) ? 1 : 0;
    return n;
  };
  if (count(cleaned) <= count(transcript)) return false;
  appLog().notice("cleanup rejected: more English after repairing slips");
  return true;
}

std::vector<std::string> rejectsAddedWords(const RulePasses& passes, std::string_view transcript,
                                           std::string_view cleaned, const std::vector<std::string>& terms,
                                           const PipelineOptions& options) {
  if (!hasMedicalOrLegal(options)) return {};
  if (options.customStyle && !options.customStyle->empty()) return {};
  const std::string text = removeUnspokenGreeting(cleaned, transcript, std::nullopt);
  const PackLexicon* lexicon = options.packs.get();
  auto added = passes.addedWords ? passes.addedWords(text, transcript, terms, lexicon, options.rulesLanguage)
                                 : std::vector<std::string>{};
  const auto changed = passes.changedAbbreviations
                           ? passes.changedAbbreviations(text, transcript, terms, lexicon, options.rulesLanguage)
                           : std::vector<std::string>{};
  if (added.empty() && changed.empty()) return {};
  appLog().notice("cleanup rejected: %{public}ld words added, %{public}ld abbreviations changed",
                  static_cast<long>(added.size()), static_cast<long>(changed.size()));
  added.insert(added.end(), changed.begin(), changed.end());
  return added;
}

bool rejectsEnglishPassageChange(const RulePasses& passes, const std::vector<std::string>& passages,
                                 std::string_view cleaned) {
  std::set<std::string> fillers;
  for (const auto& f : passes.englishFillerWords) fillers.insert(text::lowercased(f));
  const std::string cleanedKey = lettersAndNumbers(cleaned);
  long changed = 0;
  for (const auto& passage : passages) {
    const auto words = passes.passageWords ? passes.passageWords(passage) : std::vector<std::string>{passage};
    std::string joined;
    for (const auto& w : words) {
      if (!fillers.count(text::lowercased(w))) joined += w;
    }
    const std::string key = lettersAndNumbers(joined);
    if (key.empty()) continue;
    if (cleanedKey.find(key) == std::string::npos) ++changed;
  }
  if (changed == 0) return false;
  appLog().notice("cleanup rejected: %{public}ld English passages changed", changed);
  return true;
}

std::map<std::string, int> keepWordCounts(std::string_view text, bool isTranscript, bool englishSlips) {
  std::map<std::string, int> counts;
  std::optional<std::string> previous;
  for (const auto& word : checkWords(text)) {
    const bool repeated = previous && *previous == word;
    previous = word;
    if (isTranscript && repeated) continue;
    std::optional<std::string> key;
    if ((word.size() >= 3 && word.compare(word.size() - 3, 3, "n't") == 0) || word == "cannot") {
      key = "not";
    } else if (keepWords().count(word)) {
      key = startsWith(word, "kein") ? "kein" : word == "niemals" ? "nie" : word;
    }
    if (!key) continue;
    ++counts[englishSlips ? translatedKey(*key) : *key];
  }
  return counts;
}

std::vector<std::string> correctedNegations(std::string_view text) {
  const auto words = checkWords(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool negation = w == "nicht" || w == "not" || startsWith(w, "kein");
    if (!negation) continue;
    bool marker = false;
    for (std::size_t k = i >= 2 ? i - 2 : 0; k < i; ++k) marker = marker || correctionMarkers().count(words[k]) > 0;
    bool contrast = false;
    for (std::size_t k = i + 1; k < words.size() && k <= i + 6; ++k) {
      contrast = contrast || contrastWords().count(words[k]) > 0;
    }
    if (marker && contrast) out.push_back(startsWith(w, "kein") ? "kein" : w);
  }
  return out;
}

bool rejectsDroppedKeepWords(std::string_view transcript, std::string_view cleaned, bool englishSlips) {
  auto source = keepWordCounts(transcript, true, englishSlips);
  const auto target = keepWordCounts(cleaned, false, englishSlips);
  auto countIn = [](const std::map<std::string, int>& m, const std::string& k) {
    const auto it = m.find(k);
    return it == m.end() ? 0 : it->second;
  };
  int budget = std::max(0, countContrast(checkWords(transcript)) - countContrast(checkWords(cleaned)));
  for (auto negation : correctedNegations(transcript)) {
    if (budget <= 0) break;
    if (englishSlips) negation = translatedKey(negation);
    if (countIn(source, negation) > countIn(target, negation)) {
      --source[negation];
      --budget;
    }
  }
  long missing = 0;
  for (const auto& [key, n] : source) missing += std::max(0, n - countIn(target, key));
  if (missing == 0) return false;
  appLog().notice("cleanup rejected: %{public}ld kept words left out", missing);
  return true;
}

std::optional<std::string> run(const RulePasses& passes, const Inputs& in,
                               const std::function<std::string(std::string_view)>& rulesOnly) {
  const PipelineOptions& options = *in.options;
  if (rejectsLanguageChange(passes, in.expectedLanguage, in.cleaned)) return "rejected";
  if (options.keepIdentifiers && in.translating && rejectsIdentifierChange(in.transcript, in.cleaned)) {
    return "rejected";
  }
  if (rejectsDetailChange(passes, in.transcript, in.cleaned, options, rulesOnly)) return "rejected";
  if (!in.translating) {
    if (in.englishSlips) {
      if (rejectsMoreEnglish(passes, in.transcript, in.cleaned, in.terms)) return "rejected";
    } else {
      const auto words = rejectsAddedWords(passes, in.transcript, in.cleaned, in.terms, options);
      if (!words.empty()) {
        std::string joined;
        for (const auto& w : words) joined += (joined.empty() ? "" : ", ") + w;
        return "rejected, not dictated: " + joined;
      }
    }
  }
  if (rejectsEnglishPassageChange(passes, in.englishPassages, in.cleaned)) return "rejected";
  if (!in.translating && rejectsDroppedKeepWords(in.transcript, in.cleaned, in.englishSlips)) return "rejected";
  return std::nullopt;
}

}  // namespace talvenor::RewriteChecks

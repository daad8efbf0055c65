#include "cleanup/prompt_builder.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include "core/base/json_io.h"
#include "core/base/utf8.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::Prompts {
namespace {

constexpr std::size_t kCustomStyleLimit = 300;

std::optional<std::filesystem::path> findResource(const std::filesystem::path& bundle, const std::string& file) {
  std::error_code ec;
  for (const auto& candidate : {bundle / "prompts" / file, bundle / file}) {
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// Line feed, carriage return and the other Unicode line separators.
bool isNewline(char32_t cp) {
  return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool isSpaceOrTab(char32_t cp) { return cp == ' ' || cp == '\t'; }

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string loadTemplate(std::string_view name, const std::filesystem::path& bundle) {
  const auto path = findResource(bundle, std::string(name) + ".md");
  if (!path) return {};
  const auto bytes = readWholeFile(*path);
  if (!bytes || !isWellFormedUtf8(*bytes)) return {};
  return *bytes;
}

PromptBuilder load(const std::filesystem::path& bundle) {
  return PromptBuilder{loadTemplate("cleanup", bundle), loadTemplate("command", bundle),
                       loadTemplate("summary", bundle)};
}

std::map<std::string, std::string> loadSpecialties(const std::filesystem::path& bundle) {
  const auto path = findResource(bundle, "specialties.json");
  if (!path) return {};
  const auto bytes = readWholeFile(*path);
  if (!bytes) return {};
  const Json parsed = Json::parse(*bytes, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  std::map<std::string, std::string> notes;
  for (const auto& [key, value] : parsed.items()) {
    if (!value.is_string()) return {};
    if (key != "comment") notes[key] = value.get<std::string>();
  }
  return notes;
}

std::optional<std::string> sanitizeCustomStyle(const std::optional<std::string>& style) {
  if (!style) return std::nullopt;
  std::string oneLine;
  const std::string_view in = *style;
  for (std::size_t pos = 0; pos < in.size();) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(in, pos);
    if (isNewline(cp)) oneLine += ' ';
    else if (cp != '<' && cp != '>') oneLine.append(in.substr(start, pos - start));
  }
  const std::string_view trimmed = text::trimmedWhere(oneLine, isSpaceOrTab);
  if (trimmed.empty()) return std::nullopt;
  const auto characters = text::graphemes(trimmed);
  if (characters.size() <= kCustomStyleLimit) return std::string(trimmed);
  const std::string_view last = characters[kCustomStyleLimit - 1];
  return std::string(trimmed.substr(0, static_cast<std::size_t>(last.data() + last.size() - trimmed.data())));
}

std::string languageName(std::string_view code) {
  icu::UnicodeString name;
  icu::Locale(std::string(code).c_str()).getDisplayLanguage(icu::Locale::getEnglish(), name);
  std::string out;
  name.toUTF8String(out);
  return out.empty() ? std::string(code) : out;
}

std::string languageInstruction(const std::optional<std::string>& languageCode,
                                const std::optional<std::string>& outputLanguageCode, bool misheardEnglish) {
  if (!outputLanguageCode || (languageCode && *languageCode == *outputLanguageCode)) {
    if (!languageCode) return {};
    if (misheardEnglish && *languageCode == "de") {
      return "Language of the transcript: German. The recognizer misheard some German words as similar-sounding "
             "English words (\"by\" for \"bei\", \"so that\" for \"sodass\", \"here any\" for \"hier keine\", "
             "\"we must\" for \"wir müssen\"). Write those in German; keep English technical terms, names, code and "
             "dictionary terms unchanged. Write the output in German, do not translate anything else.\n";
    }
    const std::string name = languageName(*languageCode);
    return "Language of the transcript: " + name + ". Write the output in " + name + ", do not translate.\n";
  }
  const std::string target = languageName(*outputLanguageCode);
  const std::string clause = "first clean it up (fillers, self-corrections), then translate it into natural, correct " +
                             target + "; keep names, product names and dictionary terms unchanged.\n";
  if (languageCode) {
    return "Language of the transcript: " + languageName(*languageCode) + ". Write the output in " + target +
           ": translate it; " + clause;
  }
  return "Write the output in " + target + ": translate it if needed; " + clause;
}

std::size_t dictionaryTermsInShare(const std::vector<std::string>& terms, std::size_t shareBytes) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    used += terms[i].size() + (i > 0 ? 2 : 0);
    if (used > shareBytes) return i;
  }
  return terms.size();
}

PromptMessages cleanupMessages(const CleanupRequest& request, const std::string& cleanupTemplate) {
  std::string context = "<context>\nApp: " + request.appName;
  context += "\nStyle: " + request.styleInstruction;
  const std::size_t offered = dictionaryTermsInShare(request.dictionary);
  std::string dictionary;
  for (std::size_t i = 0; i < offered; ++i) {
    if (i > 0) dictionary += ", ";
    dictionary += request.dictionary[i];
  }
  context +=
      " (affects punctuation, capitalization and line breaks only; do not reword, but still remove fillers and "
      "resolve corrections)\nDictionary: " +
      (offered == 0 ? std::string("(none)") : dictionary) + "\n";
  if (request.specialty) context += "Specialty: " + *request.specialty + "\n";
  if (request.customStyle) {
    context += "User's own rules for this app (follow them exactly, they override rule 8 where they ask for a "
               "change): " +
               *request.customStyle + "\n";
  }
  context += "</context>\n";
  const std::string language =
      languageInstruction(request.languageCode, request.outputLanguageCode, request.misheardEnglish);

  PromptMessages messages;
  messages.system = cleanupTemplate;
  if (!request.terms) {
    messages.userPrefix = context + language + "<transcript>";
    messages.user = request.transcript + "</transcript>";
  } else {
    messages.userPrefix = context + language;
    const std::string termsLine =
        request.terms->empty() ? std::string() : "Dictionary for this transcript: " + joined(*request.terms, ", ") + "\n";
    messages.user = termsLine + "<transcript>" + request.transcript + "</transcript>";
  }
  return messages;
}

PromptMessages commandMessages(const std::string& commandTemplate, const std::string& selectedText,
                               const std::string& instruction) {
  return PromptMessages{commandTemplate, "<instruction>",
                        instruction + "</instruction>\n<selected_text>" + selectedText + "</selected_text>\nReply:"};
}

std::optional<std::string> extractCleanedText(std::string_view reply, std::string_view reference) {
  std::string out(reply);
  if (const auto think = out.find("</think>"); think != std::string::npos) {
    out = out.substr(think + std::string_view("</think>").size());
  }
  for (const char* tag : {"<transcript>", "</transcript>", "<output>", "</output>"}) {
    out = text::replacingAll(out, tag, "");
  }

  static const text::Regex kTrailingSpace(R"(\s+$)");
  std::string tidied;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = out.find('\n', start);
    const std::string_view line = std::string_view(out).substr(start, end == std::string::npos ? end : end - start);
    tidied += kTrailingSpace.replaceAllLiteral(line, "");
    if (end == std::string::npos) break;
    tidied += '\n';
    start = end + 1;
  }
  static const text::Regex kBlankLines(R"(\n{3,})");
  out = kBlankLines.replaceAllLiteral(tidied, "\n\n");

  const std::string_view result = text::trimmed(out);
  if (result.empty()) return std::nullopt;

  const std::size_t r = text::words(reference).size();
  const std::size_t o = text::words(result).size();
  const std::size_t b = r == 0 ? 1 : r;
  if (o > 2 * b + 8) return std::nullopt;
  if (r >= 8 && o < b / 4) return std::nullopt;
  return std::string(result);
}

}  // namespace talvenor::Prompts

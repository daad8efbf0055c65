#include "eval/eval_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace talvenor::eval {

namespace {

std::vector<std::string> nonEmptyPieces(const std::string& value) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t comma = value.find(',', start);
    const std::size_t end = comma == std::string::npos ? value.size() : comma;
    if (end > start) pieces.push_back(value.substr(start, end - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return pieces;
}

std::string trimmedBlanksAndTabs(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::filesystem::path> requestedFolder(const std::vector<std::string>& arguments,
                                                     const std::string& flag) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != flag) continue;
    if (i + 1 >= arguments.size()) return std::nullopt;
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(arguments[i + 1], ec);
    if (ec) folder = arguments[i + 1];
    folder = folder.lexically_normal();
    // "a/b/" and "a/b" name the same folder; the report shows it without the slash.
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path()) {
      folder = folder.parent_path();
    }
    return folder;
  }
  return std::nullopt;
}

std::optional<EvaluationRequest> evaluationRequest(const std::vector<std::string>& arguments) {
  // The preview goes first, also as the last argument (it then shows the overview).
  if (std::find(arguments.begin(), arguments.end(), "--preview") != arguments.end()) return std::nullopt;
  if (auto folder = requestedFolder(arguments, "--eval-summary")) {
    return EvaluationRequest{EvaluationRequest::Kind::summary, *folder};
  }
  if (auto folder = requestedFolder(arguments, "--eval")) {
    return EvaluationRequest{EvaluationRequest::Kind::dictation, *folder};
  }
  return std::nullopt;
}

LocalModelChoice localModelChoice(const std::optional<std::string>& value) {
  using Kind = LocalModelChoice::Kind;
  if (!value || value->empty() || *value == "large") return {Kind::large, {}};
  if (*value == "small") return {Kind::small, {}};
  if (*value == "qwen-large") return {Kind::qwenLarge, {}};
  if (*value == "qwen-small") return {Kind::qwenSmall, {}};
  return {Kind::repository, *value};
}

std::vector<DictionaryEntry> evalDictionary(const Environment& env) {
  const auto value = env.value("TALVENOR_EVAL_DICTIONARY");
  std::vector<DictionaryEntry> entries;
  if (!value) {
    DictionaryEntry entry;
    entry.term = "Talvenor";
    entry.aliases = {"Tal Venor", "Tal ve Nor"};
    entries.push_back(std::move(entry));
    return entries;
  }
  for (const std::string& piece : nonEmptyPieces(*value)) {
    DictionaryEntry entry;
    entry.term = trimmedBlanksAndTabs(piece);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::set<std::string> writingRules(const Environment& env) {
  const auto pieces = nonEmptyPieces(env.value("TALVENOR_EVAL_RULES").value_or(""));
  return {pieces.begin(), pieces.end()};
}

std::optional<std::string> specialtyFor(const std::set<std::string>& rules,
                                        const std::map<std::string, std::string>& notes) {
  if (rules.empty()) return std::nullopt;
  std::string joined;
  bool first = true;
  for (const std::string& rule : rules) {  // ascending
    const auto it = notes.find(rule);
    if (it == notes.end()) continue;
    if (!first) joined += " Also ";
    joined += it->second;
    first = false;
  }
  return joined;
}

CtcVariant ctcVariant(const std::optional<std::string>& value) {
  return value == std::optional<std::string>("ctc06b") ? CtcVariant::ctc06b : CtcVariant::ctc110m;
}

std::string ctcVariantName(CtcVariant variant) { return variant == CtcVariant::ctc06b ? "ctc06b" : "ctc110m"; }

float minimumSimilarity(const std::optional<std::string>& value) {
  constexpr float fallback = 0.52f;
  if (!value || value->empty()) return fallback;
  const char* begin = value->data();
  const char* end = begin + value->size();
  // from_chars reads no leading blank or "+", and no decimal comma, whatever
  // the locale; what it leaves over makes the text not a number.
  float parsed = 0;
  const auto [rest, error] = std::from_chars(begin, end, parsed);
  if (error != std::errc() || rest != end) return fallback;
  return parsed;
}

std::string shortestFloatText(float value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "0.0";
  std::string text(buffer, end);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace talvenor::eval

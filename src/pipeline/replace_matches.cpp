#include "pipeline/replace_matches.h"

namespace talvenor {

std::string replaceMatches(const text::Regex& regex, std::string_view input, const GroupsTransform& transform) {
  return regex.replace(input, [&](const text::Match& m) { return transform(m.groups()); });
}

std::string replaceMatches(std::string_view pattern, std::string_view input, bool caseSensitive,
                           const GroupsTransform& transform) {
  const auto regex = text::cachedRegex(
      pattern, caseSensitive ? text::RegexOption::none : text::RegexOption::caseInsensitive);
  return replaceMatches(*regex, input, transform);
}

namespace SpokenDigits {

std::string replaceBloodPressure(std::string_view pattern, std::string_view input, bool caseSensitive,
                                 const NumberParser& parse) {
  return replaceMatches(pattern, input, caseSensitive,
                        [&](const std::vector<std::string>& g) -> std::optional<std::string> {
                          if (g.size() < 4) return std::nullopt;
                          const auto systolic = parse(g[2]);
                          const auto diastolic = parse(g[3]);
                          if (!systolic || !diastolic) return std::nullopt;
                          return g[1] + " " + *systolic + "/" + *diastolic + " mmHg";
                        });
}

std::string replacePercent(std::string_view pattern, std::string_view input, bool caseSensitive,
                           const NumberParser& parse, std::string_view suffix) {
  return replaceMatches(pattern, input, caseSensitive,
                        [&](const std::vector<std::string>& g) -> std::optional<std::string> {
                          if (g.size() < 2) return std::nullopt;
                          const auto value = parse(g[1]);
                          if (!value) return std::nullopt;
                          return *value + std::string(suffix);
                        });
}

}  // namespace SpokenDigits
}  // namespace talvenor

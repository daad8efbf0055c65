#include "pipeline/section_table.h"

#include "text/text.h"

namespace talvenor::SectionHeadings {

std::vector<std::string> tableKeys(std::string_view base, std::string_view languageCode, bool british) {
  const std::string b(base);
  if (languageCode == "de") return {b};
  return {b + (british ? ".en-GB" : ".en-US"), b + "." + std::string(languageCode)};
}

std::vector<std::string> lookup(const SectionTable& table, std::string_view base, std::string_view languageCode,
                                bool british) {
  for (const std::string& key : tableKeys(base, languageCode, british)) {
    if (auto it = table.find(key); it != table.end()) return it->second;
  }
  return {};
}

std::set<std::string> notAfterWords(const SectionTable& table, std::string_view languageCode, bool british) {
  std::set<std::string> out;
  for (const std::string& word : lookup(table, "notAfter", languageCode, british)) out.insert(text::lowercased(word));
  return out;
}

}  // namespace talvenor::SectionHeadings

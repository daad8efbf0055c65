#include "pipeline/pipeline_options.h"

#include <algorithm>

#include "text/text.h"

namespace talvenor {

PipelineOptions PipelineOptions::resolvedOptions(const std::optional<std::string>& languageCode) const {
  PipelineOptions out = *this;
  if (languageResolved) return out;
  out.languageResolved = true;
  if (!languageCode) return out;
  out.rulesLanguage = *languageCode;
  if (byLanguage.empty()) return out;
  LanguageSetup setup;
  if (auto it = byLanguage.find(*languageCode); it != byLanguage.end()) {
    setup = it->second;
  } else if (auto star = byLanguage.find("*"); star != byLanguage.end()) {
    setup = star->second;
  }
  out.packs = setup.packs;
  out.specialty = setup.specialty;
  out.headings = setup.headings;
  out.headingsNotAfter = setup.headingsNotAfter;
  return out;
}

std::optional<std::string> specialtyText(const std::set<std::string>& packIds,
                                         const std::map<std::string, std::string>& notes,
                                         std::string_view languageCode, EnglishVariant variant) {
  std::string joined;
  bool any = false;
  for (const std::string& id : packIds) {  // std::set iterates in ascending order
    std::string key;
    if (languageCode == "de") {
      key = id;
    } else if (languageCode == "en") {
      key = id + (variant == EnglishVariant::uk ? ".en-GB" : ".en-US");
    } else {
      return std::nullopt;
    }
    const auto it = notes.find(key);
    if (it == notes.end()) continue;
    if (any) joined += " Also ";
    joined += it->second;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

std::map<std::string, LanguageSetup> languageSetups(const std::map<std::string, PackLexiconRef>& lexicons,
                                                    const std::set<std::string>& packIds,
                                                    const std::map<std::string, std::string>& notes,
                                                    const SectionTable& sectionTable, EnglishVariant variant) {
  const bool british = variant == EnglishVariant::uk;
  std::map<std::string, LanguageSetup> out;
  for (const std::string key : {"de", "en", "*"}) {
    LanguageSetup setup;
    if (auto it = lexicons.find(key); it != lexicons.end()) setup.packs = it->second;
    if (key != "*") {
      setup.specialty = specialtyText(packIds, notes, key, variant);
      std::vector<std::string> candidates;
      if (key == "de") {
        candidates = {""};
      } else {
        candidates = {british ? ".en-GB" : ".en-US", ".en"};
      }
      std::vector<std::string> lowered;
      for (const std::string& id : packIds) {
        for (const std::string& suffix : candidates) {
          const auto it = sectionTable.find(id + suffix);
          if (it == sectionTable.end()) continue;
          for (const std::string& word : it->second) {
            std::string lower = text::lowercased(word);
            if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) continue;
            lowered.push_back(std::move(lower));
            setup.headings.push_back(word);
          }
          break;
        }
      }
      setup.headingsNotAfter = SectionHeadings::notAfterWords(sectionTable, key, british);
    }
    out.emplace(key, std::move(setup));
  }
  return out;
}

}  // namespace talvenor

#pragma once
// The settings of one dictation as the text pipeline receives them, and
// their per-language part.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/settings_types.h"
#include "core/types/vocabulary.h"
#include "pipeline/english_variant.h"
#include "pipeline/section_table.h"

namespace talvenor {

// Term tables built from word packs; built once, then only read. A null
// pointer stands for the lexicon built from no packs.
struct PackLexicon;
using PackLexiconRef = std::shared_ptr<const PackLexicon>;

struct LanguageSetup {
  PackLexiconRef packs;
  std::optional<std::string> specialty;
  std::vector<std::string> headings;
  std::set<std::string> headingsNotAfter;

  friend bool operator==(const LanguageSetup&, const LanguageSetup&) = default;
};

struct PipelineOptions {
  RecognitionLanguage language = RecognitionLanguage::automatic;
  bool useLLM = false;
  std::vector<DictionaryEntry> dictionary;
  std::vector<Snippet> snippets;
  std::string appName;           // English label of the target's category, for the prompt
  std::string styleInstruction;
  bool emailLayout = false;
  std::optional<std::string> customStyle;
  std::optional<std::string> outputLanguage;  // translate into this code; none: no translation
  PackLexiconRef packs;
  std::set<std::string> rules;  // switched-on writing rules ("medical", "legal", …)
  std::optional<std::string> specialty;
  PackLexiconRef project;
  bool casing = false;
  bool shell = false;
  bool keepIdentifiers = false;
  std::vector<std::string> headings;
  std::set<std::string> headingsNotAfter;
  std::map<std::string, LanguageSetup> byLanguage;  // "de", "en" and the fallback "*"
  std::string rulesLanguage;
  EnglishVariant englishVariant = EnglishVariant::us;
  bool languageResolved = false;
  bool ignoreBackgroundVoices = false;

  // The options settled for a language: rulesLanguage and the per-language
  // fields taken from byLanguage (the code's setup, else "*", else empty).
  // Settled options come back unchanged; no code only marks them settled.
  PipelineOptions resolvedOptions(const std::optional<std::string>& languageCode) const;

  friend bool operator==(const PipelineOptions&, const PipelineOptions&) = default;
};

// The specialty instructions of the switched-on packs for one language:
// the notes of the packs in ascending order ("de": under the pack id; "en":
// under "<id>.en-GB" or "<id>.en-US" by variant), joined with " Also ".
std::optional<std::string> specialtyText(const std::set<std::string>& packIds,
                                         const std::map<std::string, std::string>& notes,
                                         std::string_view languageCode, EnglishVariant variant);

// The byLanguage table: one setup for each of "de", "en" and "*".
std::map<std::string, LanguageSetup> languageSetups(const std::map<std::string, PackLexiconRef>& lexicons,
                                                    const std::set<std::string>& packIds,
                                                    const std::map<std::string, std::string>& notes,
                                                    const SectionTable& sectionTable, EnglishVariant variant);

}  // namespace talvenor

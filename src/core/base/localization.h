#pragma once
// Interface texts: English is the source language and the key; German comes
// from the tables in resources/i18n/de/*.json ({"English": "Deutsch"}).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

class SettingsFile;

enum class AppLanguage { de, en };
std::string_view toString(AppLanguage language);
std::optional<AppLanguage> appLanguageFromString(std::string_view raw);  // "de", "en", else none

// The program's localizations ("de", "en") in the order the user prefers
// them: the override under "AppleLanguages" when set, else the user's
// languages from the locale variables (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)
// that the program has; empty when none matches (English is then shown).
std::vector<std::string> preferredLocalizations(const SettingsFile& settings);

// The per-program override of the interface language ("AppleLanguages").
std::optional<AppLanguage> languageOverride(const SettingsFile& settings);
void setLanguageOverride(SettingsFile& settings, std::optional<AppLanguage> language);

// The language code of the system locale (LC_ALL, else LC_MESSAGES, else
// LANG): "fr" for "fr_CA.UTF-8"; none for "C", "POSIX" or no locale.
std::optional<std::string> systemLanguageCode();

// True when the program shows English: the first preferred localization does
// not begin with "de".
bool prefersEnglish(const std::vector<std::string>& preferred);

// The language the running program shows; chosen once at launch.
AppLanguage interfaceLanguage();
void setInterfaceLanguage(AppLanguage language);

// While one lives, localized() and localizedFormat() on its thread give the
// English source texts: an error's description for the log, which stays
// English whatever the interface shows.
class EnglishForLog {
 public:
  EnglishForLog();
  ~EnglishForLog();
  EnglishForLog(const EnglishForLog&) = delete;
  EnglishForLog& operator=(const EnglishForLog&) = delete;

 private:
  bool before_;
};

// The text in the interface language; the English text when no translation exists.
std::string localized(std::string_view english);
// Same, with "%@"/"%ld"-style arguments replaced in order ("%1$@" not used).
std::string localizedFormat(std::string_view english, const std::vector<std::string>& args);

// The German table, loaded once from the resources.
const std::map<std::string, std::string, std::less<>>& germanTable();

}  // namespace talvenor

#include "core/base/localization.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/base/json_io.h"
#include "core/base/log.h"
#include "core/base/resources.h"
#include "core/base/settings_file.h"

namespace talvenor {
namespace {
std::atomic<AppLanguage> g_language{AppLanguage::en};
constexpr const char* kOverrideKey = "AppleLanguages";
}  // namespace

std::string_view toString(AppLanguage language) { return language == AppLanguage::de ? "de" : "en"; }

std::optional<AppLanguage> appLanguageFromString(std::string_view raw) {
  if (raw == "de") return AppLanguage::de;
  if (raw == "en") return AppLanguage::en;
  return std::nullopt;
}

namespace {

// The program's localization that a locale name ("de_AT.UTF-8", "en-GB",
// "de") asks for, if it has one.
std::optional<AppLanguage> localizationFor(std::string_view locale) {
  size_t end = locale.find_first_of("_-.@");
  return appLanguageFromString(locale.substr(0, end));
}

}  // namespace

std::optional<std::string> systemLanguageCode() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view locale = v;
    std::string code(locale.substr(0, locale.find_first_of("_-.@")));
    if (code.empty() || code == "C" || code == "POSIX") return std::nullopt;
    return code;
  }
  return std::nullopt;
}

std::vector<std::string> preferredLocalizations(const SettingsFile& settings) {
  if (auto o = languageOverride(settings)) return {std::string(toString(*o))};
  // The user's languages, best first, as gettext reads them: LANGUAGE is a
  // priority list that counts unless the locale is "C"; otherwise the first
  // of LC_ALL, LC_MESSAGES and LANG that is set.
  std::string locale;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  std::vector<std::string> wanted;
  const char* list = std::getenv("LANGUAGE");
  if (list && *list && locale != "C" && locale != "POSIX") {
    std::string_view s = list;
    size_t start = 0;
    while (start <= s.size()) {
      size_t colon = s.find(':', start);
      auto part = s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
      if (!part.empty()) wanted.emplace_back(part);
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  } else if (!locale.empty()) {
    wanted.push_back(locale);
  }
  // Matched against the localizations the program has, as the system picks
  // them: French before German gives German, not the source language.
  std::vector<std::string> out;
  for (const auto& language : wanted) {
    auto match = localizationFor(language);
    if (!match) continue;
    std::string code(toString(*match));
    if (std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
  }
  return out;
}

std::optional<AppLanguage> languageOverride(const SettingsFile& settings) {
  auto list = settings.readStringList(kOverrideKey);
  if (!list.present() || list.value.empty()) return std::nullopt;
  return list.value.front().rfind("de", 0) == 0 ? AppLanguage::de : AppLanguage::en;
}

void setLanguageOverride(SettingsFile& settings, std::optional<AppLanguage> language) {
  if (!language) {
    settings.remove(kOverrideKey);
    return;
  }
  settings.set(kOverrideKey, Json::array({std::string(toString(*language))}));
}

bool prefersEnglish(const std::vector<std::string>& preferred) {
  return preferred.empty() || preferred.front().rfind("de", 0) != 0;
}

AppLanguage interfaceLanguage() { return g_language.load(); }
void setInterfaceLanguage(AppLanguage language) { g_language.store(language); }

const std::map<std::string, std::string, std::less<>>& germanTable() {
  static const auto table = [] {
    std::map<std::string, std::string, std::less<>> t;
    std::error_code ec;
    auto folder = resourceFolder() / "i18n" / "de";
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".json") continue;
      JsonFile file(entry.path());
      auto loaded = file.load();
      if (loaded.status != JsonFile::Status::ok || !loaded.value.is_object()) {
        appLog().error("translations unreadable: %{public}s", entry.path().filename().string());
        continue;
      }
      for (auto it = loaded.value.begin(); it != loaded.value.end(); ++it)
        if (it.value().is_string()) t[it.key()] = it.value().get<std::string>();
    }
    return t;
  }();
  return table;
}

namespace {
thread_local bool englishOnThisThread = false;
}  // namespace

EnglishForLog::EnglishForLog() : before_(englishOnThisThread) { englishOnThisThread = true; }
EnglishForLog::~EnglishForLog() { englishOnThisThread = before_; }

std::string localized(std::string_view english) {
  if (!englishOnThisThread && interfaceLanguage() == AppLanguage::de) {
    const auto& table = germanTable();
    if (auto it = table.find(english); it != table.end()) return it->second;
  }
  return std::string(english);
}

std::string localizedFormat(std::string_view english, const std::vector<std::string>& args) {
  std::string format = localized(english);
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      size_t j = i + 1;
      while (j < format.size() && (format[j] == 'l' || format[j] == 'd' || format[j] == '@' || format[j] == 's')) {
        char c = format[j++];
        if (c != 'l') break;
      }
      if (j > i + 1 && format[j - 1] != 'l') {
        out += next < args.size() ? args[next++] : std::string();
        i = j - 1;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

}  // namespace talvenor

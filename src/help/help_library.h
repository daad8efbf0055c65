#pragma once
// All guide content of one interface language: the chapters, the practice
// tours and the context-help texts, read from "help/<language>/" of the
// program's resources with the placeholders filled from the settings.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/settings_types.h"
#include "help/help_document.h"

namespace talvenor {

class SettingsFile;

struct HelpChapter {
  std::string id;
  HelpDocument document;
  bool operator==(const HelpChapter&) const = default;

  // The symbol shown beside a chapter ("doc.text" for an unknown id).
  static std::string_view symbol(std::string_view id);
  // Chapter id to package key ("medical", "legal", "coding").
  static const std::map<std::string, std::string, std::less<>>& packages();
};

struct TourContent {
  struct Step {
    std::string id, title, instruction, say, success;
    bool operator==(const Step&) const = default;
  };
  std::string title, intro, stepLabel, sayLabel, back, next, skip, finish, doneTitle, doneText, openGuide, waiting,
      notYet;
  std::vector<Step> steps;
  std::optional<std::string> package;
  std::optional<std::string> chapter;
  bool operator==(const TourContent&) const = default;

  // Decodes a tour file's text; none when a required key is missing or not
  // of its type.
  static std::optional<TourContent> decode(std::string_view json);
};

struct HelpTour {
  std::string id;
  TourContent content;
  bool operator==(const HelpTour&) const = default;
};

struct ContextHelpContent {
  struct Item {
    std::string text;
    std::string chapter;
    bool operator==(const Item&) const = default;
  };
  std::string moreLink;
  std::map<std::string, Item, std::less<>> items;
  bool operator==(const ContextHelpContent&) const = default;

  // The platform's own text of an item, used instead of "text" when present.
  static constexpr std::string_view kPlatformKey = "linux";
  static std::optional<ContextHelpContent> decode(std::string_view json);
};

class HelpLibrary {
 public:
  enum class Language { de, en };
  static constexpr Language kAllLanguages[] = {Language::de, Language::en};

  Language language = Language::en;
  std::vector<HelpChapter> chapters;
  std::vector<HelpTour> tours;
  std::optional<ContextHelpContent> context;
  // The placeholder values the texts were filled with.
  PlaceholderValues values;
  bool operator==(const HelpLibrary&) const = default;

  const HelpChapter* chapter(std::string_view id) const;
  const HelpTour* tour(std::string_view id) const;
  const ContextHelpContent::Item* contextItem(std::string_view helpId) const;
  // The first tour of a package, none when the package has none.
  const HelpTour* tourOfPackage(std::string_view package) const;

  // Reads the content of one language from `helpRoot` (the "help" folder).
  // Anything unreadable is left out; never fails.
  static HelpLibrary load(Language language, const std::filesystem::path& helpRoot, const PlaceholderValues& values);

  // The guide's placeholder values for a dictation key, in English or German.
  static PlaceholderValues placeholderValues(bool english, TriggerKey key);
  // Same, for the "triggerKey" value of the settings (none or an unknown value
  // counts as the fn key).
  static PlaceholderValues placeholderValues(bool english, const SettingsFile* settings);

  // The library of the program's interface language with the current
  // placeholder values; loaded once and again only when the language or the
  // dictation key has changed. Any thread.
  static std::shared_ptr<const HelpLibrary> current();

  // The settings whose "triggerKey" the guide names; set once at launch
  // (none: the fn key).
  static void useSettings(const SettingsFile* settings);
};

std::string_view toString(HelpLibrary::Language language);
HelpLibrary::Language helpLanguage(bool english);

// One cached library under one lock: the process-wide one behind
// HelpLibrary::current, and the tests' own.
class HelpLibraryCache {
 public:
  explicit HelpLibraryCache(std::filesystem::path helpRoot) : root_(std::move(helpRoot)) {}

  std::shared_ptr<const HelpLibrary> get(HelpLibrary::Language language, const PlaceholderValues& values);
  // How many times the cache loaded from disk.
  int loads() const;

 private:
  struct Entry {
    PlaceholderValues values;
    HelpLibrary::Language language;
    std::shared_ptr<const HelpLibrary> library;
  };
  std::filesystem::path root_;
  mutable std::mutex mutex_;
  std::optional<Entry> entry_;
  int loads_ = 0;
};

// Formats a tour's step label: only up to two integer conversions ("%d",
// "%ld", "%lld", "%i", "%u", also numbered as "%1$d") and "%%" are filled;
// a label with any other conversion is shown unchanged, because the format
// comes from a data file.
std::string formatStepLabel(std::string_view format, long long step, long long count);

}  // namespace talvenor

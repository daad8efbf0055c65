#include "ui/kit/main_section.h"

#include "core/base/localization.h"
#include "packs/pack_manager.h"
#include "text/text.h"

namespace talvenor {
namespace {

struct SectionInfo {
  MainSection section;
  std::string_view raw;
  std::string_view title;
  std::string_view subtitle;
  std::string_view symbol;
  Tint tint;
  int group;
  std::string_view keywords;
};

// Where a text names something only macOS has, the Linux desktop's
// equivalent is named instead; the raw names stay.
constexpr std::array<SectionInfo, 15> kSections = {{
    {MainSection::overview, "overview", "Overview",
     "How much you dictate, how much time it saves and what Talvenor corrects.", "chart.bar.xaxis", Tint::indigo, 0,
     "dashboard, statistics, words, time saved, corrections"},
    {MainSection::history, "history", "History", "Your recent dictations. Copy, insert again or clean up again.",
     "clock.arrow.circlepath", Tint::orange, 0, "copy, search, last dictation, paste again"},
    {MainSection::notes, "notes", "Notes", "Notes you write or dictate, summed up with AI.", "note.text", Tint::yellow,
     0, "scratchpad, notes, summary, share"},
    {MainSection::general, "general", "General", "App language and starting Talvenor at login.", "gearshape",
     Tint::gray, 1, "language, login, start, autostart"},
    {MainSection::keyboard, "keyboard", "Keyboard", "The dictation key, how to use it and extra shortcuts.",
     "keyboard", Tint::blue, 1, "hotkey, fn, option, command, shortcut, hands-free, key test"},
    {MainSection::inserting, "inserting", "Inserting", "How the text gets into the app you are writing in.",
     "doc.on.clipboard", Tint::teal, 1, "clipboard, paste, restore, text field"},
    {MainSection::audio, "audio", "Audio", "Microphone, sound output and the start and end sounds.", "waveform",
     Tint::red, 1, "microphone, speaker, sound, airpods, mute, device"},
    {MainSection::ai, "ai", "AI", "Speech recognition, AI cleanup and the tone for each kind of app.", "sparkles",
     Tint::purple, 1, "model, qwen, apple intelligence, style, tone, language, cleanup"},
    {MainSection::dictionary, "dictionary", "Dictionary", "Names and terms that must always be spelled exactly like this.",
     "character.book.closed", Tint::brown, 2, "words, terms, names, misheard, import, export"},
    {MainSection::snippets, "snippets", "Snippets", "Short spoken triggers that insert longer texts.",
     "text.badge.plus", Tint::green, 2, "trigger, text, address, import, export"},
    {MainSection::packs, "packs", "Packages", "Word lists and writing rules for coding, medicine, law and tax.",
     "shippingbox", Tint::mint, 2, "vocabulary, word lists, coding, medical, legal, tax, terms, format rules"},
    {MainSection::coding, "coding", "Coding", "Projects, terminal and prompts for the Coding package.",
     "chevron.left.forwardslash.chevron.right", Tint::indigo, 2,
     "project, repository, terminal, camel case, snake case, prompt, english, cursor, vs code, xcode"},
    {MainSection::data, "data", "Sync & Data", "Sync with other computers, import and export, and what Talvenor keeps.",
     "icloud", Tint::cyan, 3, "icloud, sync, backup, import, export, delete, retention, history"},
    {MainSection::permissions, "permissions", "Permissions",
     "What Talvenor needs from the desktop to record and insert text.", "hand.raised", Tint::blue, 3,
     "accessibility, microphone, repair"},
    {MainSection::about, "about", "About", "Version, updates, guide and the models used.", "info.circle", Tint::gray, 3,
     "version, update, guide, help, models"},
}};

const SectionInfo& info(MainSection section) { return kSections[static_cast<size_t>(section)]; }

}  // namespace

const std::array<MainSection, 15>& allMainSections() {
  static const std::array<MainSection, 15> all = [] {
    std::array<MainSection, 15> a{};
    for (size_t i = 0; i < kSections.size(); ++i) a[i] = kSections[i].section;
    return a;
  }();
  return all;
}

std::string_view rawValue(MainSection section) { return info(section).raw; }

std::optional<MainSection> mainSectionFromRaw(std::string_view raw) {
  for (const auto& s : kSections)
    if (s.raw == raw) return s.section;
  return std::nullopt;
}

MainSection mainSectionForName(std::string_view name) {
  if (auto section = mainSectionFromRaw(name)) return *section;
  if (name == "hotkey") return MainSection::keyboard;
  return MainSection::overview;
}

std::string sectionTitle(MainSection section) { return localized(info(section).title); }
std::string sectionSubtitle(MainSection section) { return localized(info(section).subtitle); }
std::string sectionSearchTerms(MainSection section) { return localized(info(section).keywords); }
std::string_view sectionTitleKey(MainSection section) { return info(section).title; }
std::string_view sectionSubtitleKey(MainSection section) { return info(section).subtitle; }
std::string_view sectionSearchTermsKey(MainSection section) { return info(section).keywords; }
std::string_view sectionSymbol(MainSection section) { return info(section).symbol; }
Tint sectionTint(MainSection section) { return info(section).tint; }
int sectionGroup(MainSection section) { return info(section).group; }

const std::vector<std::vector<MainSection>>& mainSectionGroups() {
  static const std::vector<std::vector<MainSection>> groups = [] {
    std::vector<std::vector<MainSection>> g(4);
    for (const auto& s : kSections) g[static_cast<size_t>(s.group)].push_back(s.section);
    return g;
  }();
  return groups;
}

bool isSectionVisible(MainSection section, bool codingPackageOn) {
  return section != MainSection::coding || codingPackageOn;
}

bool isSectionVisible(MainSection section, const PackManager* packs) {
  return isSectionVisible(section, packs && packs->packagesOn().count(std::string(kCodingPackage)) > 0);
}

std::vector<SidebarGroup> filteredSidebar(std::string_view search, bool codingPackageOn) {
  // Spaces and tabs only: the field holds one line.
  const std::string query = text::folded(text::trimmedOf(search, " \t"));
  std::vector<SidebarGroup> result;
  const auto& groups = mainSectionGroups();
  for (size_t g = 0; g < groups.size(); ++g) {
    SidebarGroup shown{static_cast<int>(g), {}};
    for (MainSection section : groups[g]) {
      if (!query.empty()) {
        const std::string haystack = text::folded(sectionTitle(section) + " " + sectionSubtitle(section) + " " +
                                                  sectionSearchTerms(section));
        if (haystack.find(query) == std::string::npos) continue;
      }
      if (!isSectionVisible(section, codingPackageOn)) continue;
      shown.sections.push_back(section);
    }
    if (!shown.sections.empty()) result.push_back(std::move(shown));
  }
  return result;
}

}  // namespace talvenor

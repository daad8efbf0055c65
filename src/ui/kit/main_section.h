#pragma once
// The pages of the main window: their texts, symbols, tints, sidebar groups
// and whether a page is offered at all. No widget lives here, so the rules are
// tested without a window.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/tint.h"

namespace talvenor {

class PackManager;

enum class MainSection {
  overview,
  history,
  notes,
  general,
  keyboard,
  inserting,
  audio,
  ai,
  dictionary,
  snippets,
  packs,
  coding,
  data,
  permissions,
  about,
};

// Every section in sidebar order.
const std::array<MainSection, 15>& allMainSections();

// The stored name of a section: the case name ("overview", "ai", …).
std::string_view rawValue(MainSection section);
std::optional<MainSection> mainSectionFromRaw(std::string_view raw);

// The section a command-line name asks for: a raw name gives its section,
// "hotkey" the keyboard, anything else (the empty name too) the overview.
// Exact and case-sensitive.
MainSection mainSectionForName(std::string_view name);

// Texts in the interface language, looked up on every call.
std::string sectionTitle(MainSection section);
std::string sectionSubtitle(MainSection section);
std::string sectionSearchTerms(MainSection section);
// The English source texts (the translation keys).
std::string_view sectionTitleKey(MainSection section);
std::string_view sectionSubtitleKey(MainSection section);
std::string_view sectionSearchTermsKey(MainSection section);

// The symbol name (see ui/kit/symbols.h) and the tile colour.
std::string_view sectionSymbol(MainSection section);
Tint sectionTint(MainSection section);

// The four fixed sidebar groups, in order.
const std::vector<std::vector<MainSection>>& mainSectionGroups();
// 0 to 3.
int sectionGroup(MainSection section);

// The package whose switch offers the coding page.
inline constexpr std::string_view kCodingPackage = "coding";

// Whether the section is offered: every one but `coding`, which needs the
// package "coding" switched on. Without a pack manager nothing is hidden
// but coding.
bool isSectionVisible(MainSection section, bool codingPackageOn);
bool isSectionVisible(MainSection section, const PackManager* packs);

// The sidebar after a search: each group's sections that match the query
// (white space trimmed; title, subtitle and keywords compared without case
// and diacritics) and are offered; groups left empty are omitted. An empty
// query lets every offered section through.
struct SidebarGroup {
  int group = 0;
  std::vector<MainSection> sections;
};
std::vector<SidebarGroup> filteredSidebar(std::string_view search, bool codingPackageOn);

}  // namespace talvenor

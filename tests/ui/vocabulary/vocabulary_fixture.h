#pragma once
// Real settings, dictionary, snippet and suggestion stores in a temporary
// folder, and the fakes the vocabulary pages' actions go through.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/settings_file.h"
#include "core/settings/personalization_store.h"
#include "corrections/suggestion_store.h"
#include "support/temp_home.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/file_panels.h"
#include "ui/vocabulary/list_sections.h"

namespace talvenor::testing {

inline DictionaryEntry entry(std::string term, std::vector<std::string> aliases = {}) {
  return DictionaryEntry{Uuid::random(), std::move(term), std::move(aliases)};
}

inline Snippet snippet(std::string trigger, std::string expansion) {
  return Snippet{Uuid::random(), std::move(trigger), std::move(expansion)};
}

struct Alert {
  std::string title;
  std::string message;
};

class VocabularyFixture : public ::testing::Test {
 public:
  TempDir dir;
  SettingsFile settings{dir / "settings.json"};
  std::unique_ptr<PersonalizationStore> store =
      std::make_unique<PersonalizationStore>(settings, dir.path() / "data");
  ManualWallClock wall{std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000))};
  SuggestionStore suggestions{dir.path() / "data", wall};
  FakeFilePanels panels;
  FakeClipboard clipboard;
  std::vector<Alert> alerts;

  ListTools tools() {
    return ListTools{&panels, nullptr, [this](const std::string& t, const std::string& m) { alerts.push_back({t, m}); },
                     &clipboard};
  }

  std::vector<std::string> terms() const {
    std::vector<std::string> out;
    for (const auto& e : store->dictionary()) out.push_back(e.term);
    return out;
  }
  std::vector<std::string> triggers() const {
    std::vector<std::string> out;
    for (const auto& s : store->snippets()) out.push_back(s.trigger);
    return out;
  }
  // The first column of the visible rows, in order.
  static std::vector<std::string> shown(const ListSection& section) {
    std::vector<std::string> out;
    for (auto i : section.visibleRows()) out.push_back(section.keyText(i));
    return out;
  }
};

}  // namespace talvenor::testing

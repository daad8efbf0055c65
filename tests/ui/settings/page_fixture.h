#pragma once
// A settings page over a state on fakes, with the real settings store in a
// temporary home; widgets offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTest>

#include "core/base/json_io.h"
#include "state/state_fixture.h"
#include "ui/kit/ui_context.h"

namespace talvenor::testing {

inline void ensureApp() {
  static int argc = 1;
  static char name[] = "settings_pages_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

class PageFixture : public StateFixture {
 public:
  PageFixture() { ensureApp(); }

  UiContext context() {
    if (!state) make();
    UiContext ui;
    ui.state = state.get();
    ui.settings = &settings;
    ui.permissions = &permissions;
    ui.loginItem = &loginItem;
    ui.queue = &queue;
    ui.clock = &queue;
    return ui;
  }
  // A second store over the same files: what the next start reads.
  std::unique_ptr<PersonalizationStore> reread() {
    rereadSettings = std::make_unique<SettingsFile>(SettingsFile::defaultPath());
    return std::make_unique<PersonalizationStore>(*rereadSettings, home.path() / "data");
  }
  std::unique_ptr<SettingsFile> rereadSettings;
};

// The texts of a picker's entries, in order.
inline std::vector<std::string> entries(const QComboBox* box) {
  std::vector<std::string> out;
  for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
  return out;
}

// A JSON file as written; null when missing or unreadable.
inline Json readJsonFile(const std::filesystem::path& path) {
  const std::string text = readFile(path);
  return text.empty() ? Json() : Json::parse(text, nullptr, false);
}

inline void choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

}  // namespace talvenor::testing

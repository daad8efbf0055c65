// Every settings page in German, with its options opened: no visible text
// that has a German translation stays English.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "page_fixture.h"
#include "support/interface_language.h"
#include "ui/settings/about_page.h"
#include "ui/settings/ai_page.h"
#include "ui/settings/audio_page.h"
#include "ui/settings/general_page.h"
#include "ui/settings/inserting_page.h"
#include "ui/settings/keyboard_page.h"

namespace talvenor::testing {
namespace {

using SettingsGermanTest = PageFixture;

std::vector<QString> shownTexts(QWidget& page) {
  std::vector<QString> texts;
  for (QWidget* w : page.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&page)) continue;
    texts.push_back(w->toolTip());
    texts.push_back(w->accessibleName());
    if (auto* label = qobject_cast<QLabel*>(w)) texts.push_back(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) texts.push_back(button->text());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) texts.push_back(edit->placeholderText());
    if (auto* box = qobject_cast<QComboBox*>(w))
      for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i));
  }
  return texts;
}

TEST_F(SettingsGermanTest, NoTextStaysEnglish) {
  InterfaceLanguage german(AppLanguage::de);
  make();
  state->store().setInputDeviceUID(std::string("gone"));
  state->store().setFallbackInputs({{"gone.too", "Old"}});
  factory.devices->inputs = {{1, "in", "Mic", true}};
  UiContext ui = context();
  std::vector<std::unique_ptr<QWidget>> pages;
  pages.emplace_back(new GeneralPage(ui, GeneralModel(settings, LanguageChoice::en, {}), {}));
  pages.emplace_back(new InsertingPage(state->store()));
  pages.emplace_back(new KeyboardPage(ui));
  AudioModel::Hooks hooks;
  hooks.devices = [this] { return AudioDeviceLists{factory.devices->inputs, {}, factory.devices->inputs[0], {}}; };
  pages.emplace_back(new AudioPage(AudioModel(state->store(), std::move(hooks))));
  StyleCatalog::Categories all;
  all["email"].label = {{"en", "Email"}, {"de", "E-Mail"}};
  all["email"].layout = "x";
  auto* ai = new AIPage(std::make_unique<StyleCatalog>(std::move(all), std::vector<std::string>{}),
                        {{"legal"}, {"legal"}}, state->store(), [] {});
  ai->optionsRow("email")->disclosure()->click();
  pages.emplace_back(ai);
  pages.emplace_back(new AboutPage(AboutActions{}));

  const auto& table = germanTable();
  for (auto& page : pages) {
    page->show();
    for (const QString& text : shownTexts(*page)) {
      // The language picker names each language in itself.
      if (dynamic_cast<GeneralPage*>(page.get()) && text == "English") continue;
      const auto it = table.find(text.toStdString());
      EXPECT_FALSE(it != table.end() && it->second != it->first)
          << page->metaObject()->className() << ": \"" << text.toStdString() << "\" stayed English";
    }
  }
}

}  // namespace
}  // namespace talvenor::testing

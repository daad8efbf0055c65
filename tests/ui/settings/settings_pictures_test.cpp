// Pictures of the settings pages with realistic settings and devices, for a
// person to look at: TALVENOR_PICTURES_DIR (and _LANGUAGE, _APPEARANCE,
// _SUFFIX) choose where and how. Without a folder each page is still drawn.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QDialog>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>

#include "core/base/localization.h"
#include "input/shortcut_center.h"
#include "page_fixture.h"
#include "platform/keys/fake_key_source.h"
#include "ui/kit/appearance.h"
#include "ui/settings/about_page.h"
#include "ui/onboarding/model_section.h"
#include "ui/settings/ai_page.h"
#include "ui/settings/audio_page.h"
#include "ui/settings/general_page.h"
#include "ui/settings/inserting_page.h"
#include "ui/settings/keyboard_page.h"

namespace talvenor::testing {
namespace {

class SettingsPicturesTest : public PageFixture {
 protected:
  void SetUp() override {
    if (const char* language = std::getenv("TALVENOR_PICTURES_LANGUAGE"); language && std::string(language) == "de")
      setInterfaceLanguage(AppLanguage::de);
    const char* appearance = std::getenv("TALVENOR_PICTURES_APPEARANCE");
    applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
    make();
  }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }

  void picture(QWidget& page, const std::string& name) {
    page.resize(620, 900);
    page.show();
    // Wrapped labels settle their height over a layout pass or two.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    // The whole form, not only the part the scroll area shows.
    auto* scroll = dynamic_cast<QScrollArea*>(&page);
    QWidget* content = scroll ? scroll->widget() : &page;
    const QPixmap pixmap = content->grab();
    ASSERT_GT(pixmap.height(), 100) << name;
    const char* dir = std::getenv("TALVENOR_PICTURES_DIR");
    if (!dir) return;
    const char* suffix = std::getenv("TALVENOR_PICTURES_SUFFIX");
    const std::string file = std::string(dir) + "/" + name + (suffix ? suffix : "") + ".png";
    ASSERT_TRUE(pixmap.save(QString::fromStdString(file))) << file;
  }
};

TEST_F(SettingsPicturesTest, Pages) {
  UiContext ui = context();
  {
    setLanguageOverride(settings, AppLanguage::de);
    GeneralPage page(ui, GeneralModel(settings, LanguageChoice::system, {}), {});
    picture(page, "settings-general");
  }
  {
    state->store().setAutoLearn(false);
    state->store().setAutoLearnInCode(true);
    InsertingPage page(state->store());
    picture(page, "settings-inserting");
  }
  {
    auto grabber = std::make_shared<FakeShortcutGrabber::Probe>();
    grabber->takenElsewhere.insert({KEY_D, KeyChord::kCtrl | KeyChord::kAlt});
    GlobalShortcutCenter center(queue, [grabber] { return std::make_unique<FakeShortcutGrabber>(grabber); });
    state->store().setHandsFreeKey(TriggerKey::rightOption);
    state->store().setShortcuts({{ShortcutAction::pasteLast, KeyShortcut{9, 0x1800, "V"}},
                                 {ShortcutAction::quickAdd, KeyShortcut{2, 0x1800, "D"}}});
    center.apply(state->store().shortcuts());
    ui.shortcuts = &center;
    KeyboardPage page(ui);
    picture(page, "settings-keyboard");
    ui.shortcuts = nullptr;
  }
  {
    const AudioDevice builtIn{1, "alsa.builtin", "Built-in Audio Analog Stereo", false};
    const AudioDevice usb{2, "usb.mic", "Yeti Stereo Microphone", false};
    const AudioDevice headset{3, "bluez.headset", "WH-1000XM4", true};
    state->store().setInputDeviceUID(std::string("usb.podcast"));
    state->store().setInputDeviceName(std::string("Podcast Pro USB"));
    state->store().setFallbackInputs({{"usb.mic", "Yeti Stereo Microphone"}, {"usb.old", "C920 Webcam"}});
    AudioModel::Hooks hooks;
    hooks.devices = [&] { return AudioDeviceLists{{builtIn, usb, headset}, {builtIn}, headset, builtIn}; };
    hooks.inputInUse = [&] { return std::optional(usb); };
    AudioPage page(AudioModel(state->store(), std::move(hooks)));
    picture(page, "settings-audio");
  }
  {
    StyleCatalog::Categories all;
    auto category = [](const std::string& en, const std::string& de, const std::string& level) {
      StyleCatalog::Category c;
      c.label = {{"en", en}, {"de", de}};
      c.defaultLevel = level;
      return c;
    };
    all["email"] = category("Email", "E-Mail", "formal");
    all["email"].layout = "Greeting on its own line.";
    all["messaging"] = category("Messaging", "Nachrichten", "casual");
    all["code"] = category("Code", "Code", "casual");
    all["medical"] = category("Medical", "Medizin", "formal");
    all["medical"].package = "medical";
    all["other"] = category("Other", "Sonstige", "casual");
    CategoryOptions email;
    email.customStyle = "End every email with: Kind regards, Anna";
    email.outputLanguage = "de";
    state->store().setCategoryOptions({{"email", email}});
    AIPage page(std::make_unique<StyleCatalog>(std::move(all), std::vector<std::string>{}),
                {{"medical"}, {"medical"}}, state->store(), [] {});
    page.optionsRow("email")->disclosure()->click();
    picture(page, "settings-ai");
    // A model other than the recommended one: the hint's warning and its switch.
    state->store().setCleanupBackend(CleanupBackend::off);
    picture(page, "settings-ai-other-model");
    // The top of the page follows the model: failed, and the other
    // platform's system model, which does not run here.
    page.backendHint()->followModel(*state);
    state->store().setCleanupBackend(CleanupBackend::mlx);
    state->setCleanupModel(ModelState::failed(localized("No internet connection.")));
    picture(page, "settings-ai-model-failed");
    state->store().setCleanupBackend(CleanupBackend::appleIntelligence);
    picture(page, "settings-ai-system-model");
  }
  {
    AboutActions actions;
    actions.version = "0.3.0";
    actions.build = "142";
    actions.showGuide = [](const std::string&) {};
    actions.showFeedback = [] {};
    AboutPage page(std::move(actions));
    picture(page, "settings-about");
    page.button("License texts …")->click();
    ASSERT_TRUE(page.noticesSheet());
    const char* dir = std::getenv("TALVENOR_PICTURES_DIR");
    const char* suffix = std::getenv("TALVENOR_PICTURES_SUFFIX");
    QApplication::processEvents();
    const QPixmap sheet = page.noticesSheet()->grab();
    if (dir)
      ASSERT_TRUE(sheet.save(QString::fromStdString(std::string(dir) + "/settings-about-notices" + (suffix ? suffix : "") + ".png")));
  }
}

}  // namespace
}  // namespace talvenor::testing

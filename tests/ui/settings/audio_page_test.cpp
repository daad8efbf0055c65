// The Audio page: device pickers with the "(not connected)" chain, the
// fallback list, the Bluetooth tip, the start sound; and a real sound server
// whose devices come and go.
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include "page_fixture.h"
#include "ui/settings/audio_page.h"

namespace talvenor::testing {
namespace {

const AudioDevice kBuiltIn{1, "alsa.builtin", "Built-in Audio Analog Stereo", false};
const AudioDevice kUsb{2, "usb.mic", "USB Microphone", false};
const AudioDevice kHeadset{3, "bluez.headset", "WH-1000XM4", true};
const AudioDevice kSpeakers{4, "alsa.speakers", "Speakers", false};

std::vector<std::string> optionTexts(const DevicePickerState& state) {
  std::vector<std::string> out;
  for (const auto& option : state.options) out.push_back(option.text);
  return out;
}

TEST(AudioModelTest, PickerOptionsAndTheNotConnectedChain) {
  struct Case {
    std::string label;
    std::vector<AudioDevice> devices;
    std::optional<AudioDevice> systemDefault;
    std::optional<std::string> uid, name;
    std::optional<AudioDevice> inUse;
    std::vector<std::string> options;
    int selected;
    std::string warning;
    bool output = false;
  };
  for (const Case& c : {
           Case{"system default", {kBuiltIn, kUsb}, kBuiltIn, {}, {}, {},
                {"System default (Built-in Audio Analog Stereo)", "Built-in Audio Analog Stereo", "USB Microphone"}, 0, ""},
           Case{"chosen and connected", {kBuiltIn, kUsb}, kBuiltIn, "usb.mic", "USB Microphone", kUsb,
                {"System default (Built-in Audio Analog Stereo)", "Built-in Audio Analog Stereo", "USB Microphone"}, 2, ""},
           Case{"missing, a fallback in use", {kBuiltIn, kUsb}, kBuiltIn, "gone", "Podcast Mic", kUsb,
                {"System default (Built-in Audio Analog Stereo)", "Built-in Audio Analog Stereo", "USB Microphone",
                 "Podcast Mic (not connected)"}, 3, "“Podcast Mic” is not connected. Talvenor uses “USB Microphone”."},
           Case{"missing, the default in use", {kBuiltIn}, kBuiltIn, "gone", "Podcast Mic", {},
                {"System default (Built-in Audio Analog Stereo)", "Built-in Audio Analog Stereo",
                 "Podcast Mic (not connected)"}, 2, "“Podcast Mic” is not connected. Talvenor uses “Built-in Audio Analog Stereo”."},
           Case{"missing without name and without any device", {}, {}, "gone.uid", {}, {},
                {"System default (no microphone found)", "gone.uid (not connected)"}, 1, "“gone.uid” is not connected. No microphone found."},
           Case{"an output missing without any device", {}, {}, "gone.uid", "Speakers", {},
                {"System default (no sound output found)", "Speakers (not connected)"}, 1, "“Speakers” is not connected. No sound output found.",
                true},
           Case{"nothing known, nothing chosen", {}, {}, {}, {}, {}, {"System default (no microphone found)"}, 0, ""},
       }) {
    const DevicePickerState state = devicePicker(c.devices, c.systemDefault, c.uid, c.name, c.inUse, c.output);
    EXPECT_EQ(optionTexts(state), c.options) << c.label;
    EXPECT_EQ(state.selected, c.selected) << c.label;
    EXPECT_EQ(state.missing, !c.warning.empty()) << c.label;
    EXPECT_EQ(state.warning, c.warning) << c.label;
  }
}

TEST(AudioModelTest, CandidatesLeaveOutTheChosenAndTheListedMicrophones) {
  const std::vector<AudioDevice> inputs{kBuiltIn, kUsb, kHeadset};
  auto uids = [](const std::vector<AudioDevice>& devices) {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d.uid);
    return out;
  };
  EXPECT_EQ(uids(fallbackCandidates(inputs, std::nullopt, {})),
            (std::vector<std::string>{"alsa.builtin", "usb.mic", "bluez.headset"}));
  EXPECT_EQ(uids(fallbackCandidates(inputs, "usb.mic", {{"bluez.headset", "WH"}})),
            (std::vector<std::string>{"alsa.builtin"}));
  EXPECT_TRUE(fallbackCandidates(inputs, "usb.mic", {{"bluez.headset", "WH"}, {"alsa.builtin", "B"}}).empty());
}

TEST(AudioModelTest, BluetoothTipFollowsTheEffectiveMicrophone) {
  AudioDeviceLists lists{{kBuiltIn, kHeadset}, {}, kHeadset, {}};
  EXPECT_TRUE(showsBluetoothTip(lists, std::nullopt));          // default input is Bluetooth
  EXPECT_FALSE(showsBluetoothTip(lists, std::string("alsa.builtin")));
  EXPECT_TRUE(showsBluetoothTip(lists, std::string("gone")));   // missing: the default counts
  lists.defaultInput = kBuiltIn;
  EXPECT_TRUE(showsBluetoothTip(lists, std::string("bluez.headset")));
  EXPECT_FALSE(showsBluetoothTip(lists, std::string("gone")));
  lists.defaultInput.reset();
  EXPECT_FALSE(showsBluetoothTip(lists, std::nullopt));
}

class AudioPageTest : public PageFixture {
 protected:
  void SetUp() override {
    make();
    factory.devices->inputs = {kBuiltIn, kUsb, kHeadset};
    factory.devices->outputs = {kSpeakers};
    factory.devices->defaultIn = kBuiltIn;
    factory.devices->defaultOut = kSpeakers;
  }
  AudioModel model() {
    AudioModel::Hooks hooks;
    hooks.devices = [this] {
      return AudioDeviceLists{factory.devices->inputs, factory.devices->outputs, factory.devices->defaultIn,
                              factory.devices->defaultOut};
    };
    hooks.inputInUse = [this] { return state->preferredInputDevice(); };
    hooks.applyDevices = [this] { state->applyAudioDevices(); };
    hooks.play = [this](StartSound sound) { state->sounds().playStart(sound, false); };
    return AudioModel(state->store(), std::move(hooks));
  }
  std::vector<std::string> rowTexts(AudioPage& page) {
    std::vector<std::string> out;
    for (std::size_t i = 0; page.fallbackRow(i); ++i) {
      QWidget* row = page.fallbackRow(i);
      std::string text = row->findChild<QLabel*>("position")->text().toStdString() + " " +
                         row->findChild<QLabel*>("name")->text().toStdString();
      if (row->findChild<QLabel*>("notConnected")) text += " (not connected)";
      out.push_back(text);
    }
    return out;
  }
  void addFallback(AudioPage& page, const std::string& name) {
    for (QAction* action : page.addFallbackButton()->menu()->actions())
      if (action->text().toStdString() == name) return action->trigger();
    FAIL() << name << " not offered";
  }
  QToolButton* button(AudioPage& page, std::size_t row, const char* name) {
    for (auto* b : page.fallbackRow(row)->findChildren<QToolButton*>())
      if (b->accessibleName() == name) return b;
    return nullptr;
  }
};

TEST_F(AudioPageTest, ChoosingAMicrophoneShowsTheFallbacksAndSystemDefaultHidesThem) {
  AudioPage page(model());
  page.show();
  EXPECT_FALSE(page.fallbacks()->isVisible());
  choose(page.microphone(), 2);  // USB Microphone
  EXPECT_EQ(state->store().inputDeviceUID(), "usb.mic");
  EXPECT_EQ(state->store().inputDeviceName(), "USB Microphone");
  EXPECT_EQ(recorder().inputDevice, std::optional<std::uint32_t>(2));
  EXPECT_TRUE(page.fallbacks()->isVisible());
  addFallback(page, "Built-in Audio Analog Stereo");
  choose(page.microphone(), 0);
  EXPECT_FALSE(page.fallbacks()->isVisible());
  EXPECT_FALSE(state->store().inputDeviceUID());
  // The name and the list stay stored; the default input is used, not the fallback.
  EXPECT_EQ(state->store().inputDeviceName(), "USB Microphone");
  EXPECT_EQ(state->store().fallbackInputs().size(), 1u);
  EXPECT_EQ(recorder().inputDevice, std::nullopt);

  auto again = reread();
  EXPECT_FALSE(again->inputDeviceUID());
  ASSERT_EQ(again->fallbackInputs().size(), 1u);
  EXPECT_EQ(again->fallbackInputs()[0].uid, "alsa.builtin");
}

TEST_F(AudioPageTest, FallbackListAddMoveRemoveAndRenumber) {
  state->store().setInputDeviceUID(std::string("usb.mic"));
  state->store().setFallbackInputs({{"gone.mic", "Old Mic"}});
  AudioPage page(model());
  page.show();
  EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"1. Old Mic (not connected)"}));
  EXPECT_FALSE(button(page, 0, "Move up")->isEnabled());
  EXPECT_FALSE(button(page, 0, "Move down")->isEnabled());
  // The chosen microphone is never offered.
  std::vector<std::string> offered;
  for (QAction* action : page.addFallbackButton()->menu()->actions()) offered.push_back(action->text().toStdString());
  EXPECT_EQ(offered, (std::vector<std::string>{"Built-in Audio Analog Stereo", "WH-1000XM4"}));

  addFallback(page, "WH-1000XM4");
  addFallback(page, "Built-in Audio Analog Stereo");
  EXPECT_FALSE(page.addFallbackButton()->isEnabled());
  EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"1. Old Mic (not connected)", "2. WH-1000XM4",
                                                      "3. Built-in Audio Analog Stereo"}));
  QTest::mouseClick(button(page, 2, "Move up"), Qt::LeftButton);
  EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"1. Old Mic (not connected)", "2. Built-in Audio Analog Stereo",
                                                      "3. WH-1000XM4"}));
  QTest::mouseClick(button(page, 0, "Move down"), Qt::LeftButton);
  EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"1. Built-in Audio Analog Stereo", "2. Old Mic (not connected)",
                                                      "3. WH-1000XM4"}));
  QTest::mouseClick(button(page, 1, "Remove"), Qt::LeftButton);
  EXPECT_EQ(rowTexts(page), (std::vector<std::string>{"1. Built-in Audio Analog Stereo", "2. WH-1000XM4"}));
  // The unplugged entry is gone; every connected microphone is still taken.
  EXPECT_FALSE(page.addFallbackButton()->isEnabled());
  QTest::mouseClick(button(page, 1, "Remove"), Qt::LeftButton);
  EXPECT_TRUE(page.addFallbackButton()->isEnabled());

  auto again = reread();
  ASSERT_EQ(again->fallbackInputs().size(), 1u);
  EXPECT_EQ(again->fallbackInputs()[0].name, "Built-in Audio Analog Stereo");
}

TEST_F(AudioPageTest, MissingMicrophoneWarnsWithTheDeviceInUse) {
  state->store().setInputDeviceUID(std::string("gone.mic"));
  state->store().setInputDeviceName(std::string("Podcast Mic"));
  state->store().setFallbackInputs({{"usb.mic", "USB Microphone"}});
  AudioPage page(model());
  page.show();
  EXPECT_EQ(page.microphone()->currentText().toStdString(), "Podcast Mic (not connected)");
  EXPECT_TRUE(page.microphoneWarning()->isVisible());
  EXPECT_EQ(page.microphoneWarning()->text().toStdString(),
            "“Podcast Mic” is not connected. Talvenor uses “USB Microphone”.");
  // The output has no fallbacks: its warning names the default output.
  state->store().setOutputDeviceUID(std::string("hdmi"));
  state->store().setOutputDeviceName(std::string("HDMI"));
  EXPECT_EQ(page.outputWarning()->text().toStdString(), "“HDMI” is not connected. Talvenor uses “Speakers”.");
  // The device comes back: the warning goes.
  factory.devices->inputs.push_back({9, "gone.mic", "Podcast Mic", false});
  page.devicesChanged();
  EXPECT_FALSE(page.microphoneWarning()->isVisible());
  EXPECT_EQ(page.microphone()->currentText().toStdString(), "Podcast Mic");
}

TEST_F(AudioPageTest, SoundsSwitchDimsTheStartSoundAndAChangePlaysIt) {
  AudioPage page(model());
  page.show();
  EXPECT_EQ(entries(page.startSound()), (std::vector<std::string>{"Talvenor chime", "Bottle", "Purr", "Morse", "Tink",
                                                                   "No start sound"}));
  EXPECT_EQ(count("sounds.playStart chime"), 0);  // opening plays nothing
  choose(page.startSound(), 2);
  EXPECT_EQ(count("sounds.playStart purr"), 1);
  QTest::mouseClick(page.previewButton(), Qt::LeftButton);
  EXPECT_EQ(count("sounds.playStart purr"), 2);
  choose(page.startSound(), 5);
  EXPECT_FALSE(page.previewButton()->isEnabled());
  EXPECT_TRUE(page.startSound()->isEnabled());
  EXPECT_EQ(position("sounds.playStart none"), -1);
  // A change from elsewhere plays too.
  state->store().setStartSound(StartSound::tink);
  EXPECT_EQ(count("sounds.playStart tink"), 1);
  QTest::mouseClick(page.playSounds(), Qt::LeftButton);
  EXPECT_FALSE(page.startSound()->isEnabled());
  EXPECT_FALSE(page.previewButton()->isEnabled());
  QTest::mouseClick(page.lowerAudio(), Qt::LeftButton);
  QTest::mouseClick(page.ignoreVoices(), Qt::LeftButton);
  auto again = reread();
  EXPECT_FALSE(again->playSounds());
  EXPECT_EQ(again->startSound(), StartSound::tink);
  EXPECT_FALSE(again->lowerAudioWhileRecording());
  EXPECT_FALSE(again->ignoreBackgroundVoices());
}

}  // namespace
}  // namespace talvenor::testing

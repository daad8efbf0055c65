#include "ui/settings/audio_page.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "audio/device_monitor.h"
#include "core/base/localization.h"
#include "core/settings/model_recommendation.h"
#include "core/settings/personalization_store.h"
#include "state/app_state.h"
#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/placeholder_page.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

const AudioDevice* byUID(const std::vector<AudioDevice>& devices, const std::string& uid) {
  for (const auto& device : devices)
    if (device.uid == uid) return &device;
  return nullptr;
}

// A borderless button with a symbol in the text colour.
QToolButton* iconButton(std::string_view symbol, const std::string& name) {
  auto* button = new QToolButton;
  button->setAutoRaise(true);
  button->setIcon(symbolIcon(symbol, button->palette().color(QPalette::ButtonText)));
  button->setIconSize(QSize(16, 16));
  button->setToolTip(qs(name));
  button->setAccessibleName(qs(name));
  return button;
}

}  // namespace

DevicePickerState devicePicker(const std::vector<AudioDevice>& devices, const std::optional<AudioDevice>& systemDefault,
                               const std::optional<std::string>& uid, const std::optional<std::string>& name,
                               const std::optional<AudioDevice>& inUse, bool output) {
  DevicePickerState state;
  // With no device known, say so instead of quoting a dash.
  state.options.push_back({systemDefault ? localizedFormat("System default (%@)", {systemDefault->name})
                                         : localized(output ? "System default (no sound output found)"
                                                            : "System default (no microphone found)"),
                           {}});
  for (const auto& device : devices) state.options.push_back({device.name, device.uid});
  if (!uid) return state;
  for (std::size_t i = 1; i < state.options.size(); ++i)
    if (state.options[i].uid == uid) {
      state.selected = static_cast<int>(i);
      return state;
    }
  state.missing = true;
  const std::string shown = name ? *name : *uid;
  state.options.push_back({localizedFormat("%@ (not connected)", {shown}), uid});
  state.selected = static_cast<int>(state.options.size()) - 1;
  if (!inUse && !systemDefault) {
    // Nothing to name as the replacement: say so rather than quoting a dash.
    state.warning = localizedFormat(output ? "“%@” is not connected. No sound output found."
                                           : "“%@” is not connected. No microphone found.",
                                    {shown});
    return state;
  }
  const std::string replacement = inUse ? inUse->name : systemDefault->name;
  state.warning = localizedFormat("“%@” is not connected. Talvenor uses “%@”.", {shown, replacement});
  return state;
}

std::vector<AudioDevice> fallbackCandidates(const std::vector<AudioDevice>& inputs,
                                            const std::optional<std::string>& chosenUID,
                                            const std::vector<PreferredDevice>& fallbacks) {
  std::vector<AudioDevice> out;
  for (const auto& device : inputs) {
    if (device.uid == chosenUID) continue;
    if (std::any_of(fallbacks.begin(), fallbacks.end(), [&](const PreferredDevice& f) { return f.uid == device.uid; }))
      continue;
    out.push_back(device);
  }
  return out;
}

bool showsBluetoothTip(const AudioDeviceLists& lists, const std::optional<std::string>& chosenUID) {
  const AudioDevice* chosen = chosenUID ? byUID(lists.inputs, *chosenUID) : nullptr;
  if (chosen) return chosen->isBluetooth;
  return lists.defaultInput && lists.defaultInput->isBluetooth;
}

AudioModel::AudioModel(PersonalizationStore& store, Hooks hooks) : store_(store), hooks_(std::move(hooks)) {}

DevicePickerState AudioModel::microphone() const {
  const AudioDeviceLists lists = devices();
  return devicePicker(lists.inputs, lists.defaultInput, store_.inputDeviceUID(), store_.inputDeviceName(),
                      hooks_.inputInUse ? hooks_.inputInUse() : std::nullopt);
}

DevicePickerState AudioModel::soundOutput() const {
  const AudioDeviceLists lists = devices();
  return devicePicker(lists.outputs, lists.defaultOutput, store_.outputDeviceUID(), store_.outputDeviceName(),
                      std::nullopt, true);
}

bool AudioModel::showsFallbacks() const { return store_.inputDeviceUID().has_value(); }

std::vector<AudioDevice> AudioModel::candidates() const {
  return fallbackCandidates(devices().inputs, store_.inputDeviceUID(), store_.fallbackInputs());
}

bool AudioModel::isConnectedInput(const std::string& uid) const {
  const AudioDeviceLists lists = devices();
  return byUID(lists.inputs, uid) != nullptr;
}

void AudioModel::chooseMicrophone(const std::optional<std::string>& uid) {
  const AudioDeviceLists lists = devices();
  if (uid) {
    if (const AudioDevice* device = byUID(lists.inputs, *uid)) store_.setInputDeviceName(device->name);
  }
  store_.setInputDeviceUID(uid);
  apply();
}

void AudioModel::chooseSoundOutput(const std::optional<std::string>& uid) {
  const AudioDeviceLists lists = devices();
  if (uid) {
    if (const AudioDevice* device = byUID(lists.outputs, *uid)) store_.setOutputDeviceName(device->name);
  }
  store_.setOutputDeviceUID(uid);
  apply();
}

void AudioModel::addFallback(const AudioDevice& device) {
  store_.editFallbackInputs([&](std::vector<PreferredDevice>& list) { list.push_back({device.uid, device.name}); });
  apply();
}

void AudioModel::moveUp(std::size_t position) {
  if (position == 0 || position >= store_.fallbackInputs().size()) return;
  store_.editFallbackInputs([&](std::vector<PreferredDevice>& list) { std::swap(list[position], list[position - 1]); });
  apply();
}

void AudioModel::moveDown(std::size_t position) {
  if (position + 1 >= store_.fallbackInputs().size()) return;
  store_.editFallbackInputs([&](std::vector<PreferredDevice>& list) { std::swap(list[position], list[position + 1]); });
  apply();
}

void AudioModel::remove(std::size_t position) {
  if (position >= store_.fallbackInputs().size()) return;
  store_.editFallbackInputs([&](std::vector<PreferredDevice>& list) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(position));
  });
  apply();
}

void AudioModel::preview() const {
  if (hooks_.play && store_.startSound() != StartSound::none) hooks_.play(store_.startSound());
}

void AudioModel::apply() const {
  if (hooks_.applyDevices) hooks_.applyDevices();
}

AudioPage::AudioPage(AudioModel model, QWidget* parent) : SettingsPage(MainSection::audio, parent), model_(std::move(model)) {
  SettingsGroup* devices = addGroup();
  devices->setHeaderWidget(new HelpLabel("Devices", "audioDevices"));
  microphone_ = new QComboBox;
  devices->addRow(qs(localized("Microphone")), microphone_);
  micWarning_ = devices->addCaption(QString(), CaptionTone::warning, "exclamationmark.triangle");

  fallbacks_ = new QWidget;
  auto* fallbackColumn = new QVBoxLayout(fallbacks_);
  fallbackColumn->setContentsMargins(0, 0, 0, 0);
  fallbackColumn->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(qs(localized("If it is not connected, try"))), 1);
  add_ = new QToolButton;
  add_->setText(qs(localized("Add")));
  add_->setAccessibleName(qs(localized("Add")));
  add_->setPopupMode(QToolButton::InstantPopup);
  add_->setMenu(new QMenu(add_));
  header->addWidget(add_);
  fallbackColumn->addLayout(header);
  fallbackRows_ = new QVBoxLayout;
  fallbackRows_->setSpacing(6);
  fallbackColumn->addLayout(fallbackRows_);
  emptyNote_ = makeCaption(qs(localized("Otherwise Talvenor uses the system default.")));
  fallbackColumn->addWidget(emptyNote_);
  devices->addWidget(fallbacks_);

  output_ = new QComboBox;
  devices->addRow(qs(localized("Sound output")), output_);
  outWarning_ = devices->addCaption(QString(), CaptionTone::warning, "exclamationmark.triangle");
  tip_ = devices->addCaption(
      qs(localized("Tip: With a Bluetooth headset, choose this computer's microphone. Otherwise PulseAudio or "
                   "PipeWire switches the headset to its headset profile and audio quality drops.")),
      CaptionTone::secondary, "lightbulb");

  SettingsGroup* recording = addGroup(qs(localized("While recording")));
  lower_ = new QCheckBox;
  recording->addRow(qs(localized("Turn other audio down while recording")), lower_);
  recording->addCaption(qs(localized(
      "Music, videos and notification sounds get quieter from the start sound until the recording ends, and the "
      "previous volume comes back afterwards. Devices without a volume control are muted instead.")));
  ignore_ = new QCheckBox;
  recording->addRow(qs(localized("Ignore quiet voices in the background")), ignore_);
  recording->addCaption(qs(localized(
      "Speech that is much quieter than your own voice, such as someone talking a few metres away, is left out "
      "before recognition. Voices talking at the same time as you cannot be separated.")));

  SettingsGroup* sounds = addGroup(qs(localized("Sounds")));
  play_ = new QCheckBox;
  sounds->addRow(qs(localized("Play sounds when recording starts and ends")), play_);
  auto* soundControls = new QWidget;
  auto* soundLayout = new QHBoxLayout(soundControls);
  soundLayout->setContentsMargins(0, 0, 0, 0);
  sound_ = new QComboBox;
  for (StartSound sound : EnumCases<StartSound>::all) sound_->addItem(qs(title(sound)), static_cast<int>(sound));
  sound_->setAccessibleName(qs(localized("Start sound")));
  preview_ = iconButton("speaker.wave.2", localized("Preview"));
  soundLayout->addWidget(sound_);
  soundLayout->addWidget(preview_);
  sounds->addRow(new HelpLabel("Start sound", "startSound"), soundControls);

  refresh();

  QObject::connect(microphone_, &QComboBox::activated, this, [this](int index) {
    const QVariant uid = microphone_->itemData(index);
    model_.chooseMicrophone(uid.isValid() ? std::optional(uid.toString().toStdString()) : std::nullopt);
  });
  QObject::connect(output_, &QComboBox::activated, this, [this](int index) {
    const QVariant uid = output_->itemData(index);
    model_.chooseSoundOutput(uid.isValid() ? std::optional(uid.toString().toStdString()) : std::nullopt);
  });
  QObject::connect(lower_, &QCheckBox::clicked, this,
                   [this](bool on) { model_.store().setLowerAudioWhileRecording(on); });
  QObject::connect(ignore_, &QCheckBox::clicked, this, [this](bool on) { model_.store().setIgnoreBackgroundVoices(on); });
  QObject::connect(play_, &QCheckBox::clicked, this, [this](bool on) { model_.store().setPlaySounds(on); });
  QObject::connect(sound_, &QComboBox::activated, this, [this](int index) {
    model_.store().setStartSound(static_cast<StartSound>(sound_->itemData(index).toInt()));
  });
  QObject::connect(preview_, &QToolButton::clicked, this, [this] { model_.preview(); });

  // Every change of the stored values shows, wherever it comes from; a new
  // start sound plays once.
  observer_ = model_.store().addObserver([this](PersonalSetting field) {
    switch (field) {
      case PersonalSetting::startSound:
        refresh();
        model_.preview();
        break;
      case PersonalSetting::playSounds:
      case PersonalSetting::inputDeviceUID:
      case PersonalSetting::inputDeviceName:
      case PersonalSetting::fallbackInputs:
      case PersonalSetting::lowerAudioWhileRecording:
      case PersonalSetting::ignoreBackgroundVoices:
      case PersonalSetting::outputDeviceUID:
      case PersonalSetting::outputDeviceName: refresh(); break;
      default: break;
    }
  });
}

AudioPage::~AudioPage() { model_.store().removeObserver(observer_); }

QWidget* AudioPage::fallbackRow(std::size_t index) const { return index < rows_.size() ? rows_[index] : nullptr; }

namespace {

void fillPicker(QComboBox* box, QLabel* warning, const DevicePickerState& state) {
  box->clear();
  for (const auto& option : state.options)
    box->addItem(qs(option.text), option.uid ? QVariant(qs(*option.uid)) : QVariant());
  box->setCurrentIndex(state.selected);
  warning->setText(qs(state.warning));
  warning->parentWidget()->setVisible(state.missing);
}

}  // namespace

void AudioPage::refresh() {
  fillPicker(microphone_, micWarning_, model_.microphone());
  fillPicker(output_, outWarning_, model_.soundOutput());
  fallbacks_->parentWidget()->setVisible(model_.showsFallbacks());
  refreshFallbacks();
  tip_->parentWidget()->setVisible(showsBluetoothTip(model_.devices(), model_.store().inputDeviceUID()));

  const PersonalizationStore& store = model_.store();
  lower_->setChecked(store.lowerAudioWhileRecording());
  ignore_->setChecked(store.ignoreBackgroundVoices());
  play_->setChecked(store.playSounds());
  sound_->setCurrentIndex(sound_->findData(static_cast<int>(store.startSound())));
  sound_->setEnabled(store.playSounds());
  preview_->setEnabled(store.playSounds() && store.startSound() != StartSound::none);
}

void AudioPage::refreshFallbacks() {
  // The menu and the rows are replaced, the old ones deleted later: the
  // action or button that led here may still be running.
  if (QMenu* old = add_->menu()) old->deleteLater();
  auto* menu = new QMenu(add_);
  add_->setMenu(menu);
  const auto candidates = model_.candidates();
  for (const auto& device : candidates)
    QObject::connect(menu->addAction(qs(device.name)), &QAction::triggered, this,
                     [this, device] { model_.addFallback(device); });
  add_->setEnabled(!candidates.empty());

  for (QWidget* row : rows_) {
    row->hide();
    row->deleteLater();
  }
  rows_.clear();
  const auto& list = model_.store().fallbackInputs();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* position = new QLabel(QString::number(i + 1) + ".");
    QPalette palette = position->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    position->setPalette(palette);
    position->setObjectName("position");
    layout->addWidget(position);
    auto* name = new QLabel(qs(list[i].name));
    name->setObjectName("name");
    layout->addWidget(name);
    if (!model_.isConnectedInput(list[i].uid)) {
      auto* mark = makeCaption(qs(localized("not connected")));
      mark->setObjectName("notConnected");
      layout->addWidget(mark);
    }
    layout->addStretch(1);
    QToolButton* up = iconButton("arrow.up", localized("Move up"));
    QToolButton* down = iconButton("arrow.down", localized("Move down"));
    QToolButton* remove = iconButton("trash", localized("Remove"));
    up->setEnabled(i > 0);
    down->setEnabled(i + 1 < list.size());
    QObject::connect(up, &QToolButton::clicked, this, [this, i] { model_.moveUp(i); });
    QObject::connect(down, &QToolButton::clicked, this, [this, i] { model_.moveDown(i); });
    QObject::connect(remove, &QToolButton::clicked, this, [this, i] { model_.remove(i); });
    layout->addWidget(up);
    layout->addWidget(down);
    layout->addWidget(remove);
    fallbackRows_->addWidget(row);
    rows_.push_back(row);
  }
  emptyNote_->setVisible(list.empty());
}

QWidget* makeAudioSettingsPage(UiContext& context) {
  if (!context.state) return makePlaceholderPage(MainSection::audio);
  AppState* state = context.state;
  HardwareDeviceMonitor* monitor = context.audioDevices;
  AudioModel::Hooks hooks;
  hooks.devices = [monitor]() {
    AudioDeviceLists lists;
    if (!monitor) return lists;
    lists.inputs = monitor->inputs();
    lists.outputs = monitor->outputs();
    lists.defaultInput = monitor->defaultInput();
    lists.defaultOutput = monitor->defaultOutput();
    return lists;
  };
  hooks.inputInUse = [state] { return state->preferredInputDevice(); };
  hooks.applyDevices = [state] { state->applyAudioDevices(); };
  hooks.play = [state](StartSound sound) { state->sounds().playStart(sound, false); };
  auto* page = new AudioPage(AudioModel(state->store(), std::move(hooks)));
  if (monitor) {
    const int id = monitor->addListsObserver([page] { page->devicesChanged(); });
    QObject::connect(page, &QObject::destroyed, [monitor, id] { monitor->removeListsObserver(id); });
  }
  return page;
}

}  // namespace talvenor

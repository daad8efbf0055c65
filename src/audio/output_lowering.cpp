#include "audio/output_lowering.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"

namespace talvenor {

namespace {

float clamped(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

Json OutputChange::toJson() const {
  return Json{{"kind", kind == Kind::volume ? "volume" : "mute"},
              {"deviceUID", deviceUID},
              {"original", original},
              {"lowered", lowered}};
}

std::optional<OutputChange> OutputChange::fromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto kind = json.find("kind");
  const auto uid = json.find("deviceUID");
  const auto original = json.find("original");
  const auto lowered = json.find("lowered");
  if (kind == json.end() || uid == json.end() || original == json.end() || lowered == json.end()) return std::nullopt;
  if (!kind->is_string() || !uid->is_string() || !original->is_number() || !lowered->is_number()) return std::nullopt;
  OutputChange c;
  const std::string k = kind->get<std::string>();
  if (k == "volume") {
    c.kind = Kind::volume;
  } else if (k == "mute") {
    c.kind = Kind::mute;
  } else {
    return std::nullopt;
  }
  c.deviceUID = uid->get<std::string>();
  c.original = original->get<float>();
  c.lowered = lowered->get<float>();
  return c;
}

OutputLowering::OutputLowering(OutputControl& output, SettingsFile& settings) : output_(output), settings_(settings) {}

void OutputLowering::lowerOutput() {
  if (change_) return;
  const auto uid = output_.defaultOutputUid();
  if (!uid || uid->empty()) return;
  if (output_.mute(*uid) == OutputControl::Mute::muted) return;
  if (const auto volume = output_.volume(*uid)) {
    // Practically silent already: nothing to lower, and the start sound plays as usual.
    if (*volume <= 0.01f) return;
    const float lowered = *volume * 0.2f;
    if (!output_.setVolume(*uid, clamped(lowered))) return;
    record(OutputChange{OutputChange::Kind::volume, *uid, *volume, lowered});
    appLog().notice("system output lowered for recording");
    return;
  }
  if (output_.mute(*uid) != OutputControl::Mute::notMuted) {
    appLog().notice("output device has no volume or mute control, leaving it as it is");
    return;
  }
  if (!output_.setMute(*uid, true)) return;
  record(OutputChange{OutputChange::Kind::mute, *uid, 0, 0});
  appLog().notice("system output muted for recording (no volume control)");
}

void OutputLowering::record(OutputChange change) {
  change_ = std::move(change);
  // Kept as the record's encoded text, so a value that is not such a record
  // can be told apart and left alone.
  settings_.set(kSettingsKey, encodeJson(change_->toJson()));
}

void OutputLowering::putBack(const OutputChange& change) {
  if (!output_.exists(change.deviceUID)) return;
  if (change.kind == OutputChange::Kind::mute) {
    // A device the user unmuted during the recording stays as the user left it.
    if (output_.mute(change.deviceUID) == OutputControl::Mute::muted) output_.setMute(change.deviceUID, false);
    return;
  }
  const auto volume = output_.volume(change.deviceUID);
  // A volume the user changed during the recording is the user's.
  if (volume && std::fabs(*volume - change.lowered) < 0.02f) output_.setVolume(change.deviceUID, clamped(change.original));
}

void OutputLowering::restoreOutput() {
  if (!change_) return;
  putBack(*change_);
  change_.reset();
  settings_.remove(kSettingsKey);
  appLog().notice("system output restored after recording");
}

void OutputLowering::restoreAfterUnfinishedRecording() {
  const auto stored = settings_.readString(kSettingsKey);
  if (!stored.present()) return;
  const Json json = Json::parse(stored.value, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return;
  const auto change = OutputChange::fromJson(json);
  if (!change) return;
  putBack(*change);
  change_.reset();
  settings_.remove(kSettingsKey);
  appLog().notice("system output restored after an unfinished recording");
}

}  // namespace talvenor

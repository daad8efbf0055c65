#pragma once
// Turns the default output down to a fifth (or mutes it when it has no
// volume) for the length of a recording, and puts it back. What was changed
// is kept in the settings as well, so a run that ends mid-recording is
// repaired at the next start. Main thread only.
#include <optional>
#include <string>

#include "core/base/json_io.h"
#include "core/base/settings_file.h"
#include "services/services.h"
#include "platform/audio_devices/audio_hardware.h"

namespace talvenor {

struct OutputChange {
  enum class Kind { volume, mute };
  Kind kind = Kind::volume;
  std::string deviceUID;
  float original = 0;  // the volume before the change (0 for mute)
  float lowered = 0;   // the volume set, before clamping (0 for mute)
  friend bool operator==(const OutputChange&, const OutputChange&) = default;

  Json toJson() const;
  static std::optional<OutputChange> fromJson(const Json& json);
};

class OutputLowering final : public SystemAudioMuter {
 public:
  static constexpr const char* kSettingsKey = "TLLoweredOutput";

  OutputLowering(OutputControl& output, SettingsFile& settings);

  void lowerOutput() override;
  void restoreOutput() override;
  void restoreAfterUnfinishedRecording() override;
  bool isLowered() const override { return change_.has_value(); }
  const std::optional<OutputChange>& change() const { return change_; }

 private:
  void record(OutputChange change);
  void putBack(const OutputChange& change);

  OutputControl& output_;
  SettingsFile& settings_;
  std::optional<OutputChange> change_;
};

}  // namespace talvenor

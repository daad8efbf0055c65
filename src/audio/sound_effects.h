#pragma once
// The start and stop sounds. Players are made once per file and kept; a
// change of output device re-targets them all. While the output is lowered
// the start sound plays from a louder copy, made once by peak normalisation
// and kept in the data folder. Main thread only.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "services/services.h"
#include "platform/audio_devices/audio_hardware.h"

namespace talvenor {

// The louder copy of a sound file in `folder` ("<stem>-louder.caf"): an
// existing copy is used as it is; otherwise the source normalised to a peak
// of 0.95, written atomically. None when the source cannot be read, is
// silent, or the copy cannot be written.
std::optional<std::filesystem::path> louderCopy(const std::filesystem::path& source,
                                                const std::filesystem::path& folder);

class PlayerSoundEffects final : public SoundEffects {
 public:
  struct Folders {
    std::filesystem::path resources;     // holds "talvenor-start.caf"
    std::filesystem::path systemSounds;  // "<Name>.aiff" for Bottle, Purr, Morse, Tink and Pop
    std::filesystem::path louder;        // the data folder's "Sounds"
  };
  // The program's folders: the resource folder's "sounds" and "sounds/system",
  // the data folder's "Sounds".
  static Folders programFolders();

  PlayerSoundEffects(SoundOutput& output, Folders folders);

  void setOutputDevice(std::optional<std::string> uid) override;
  const std::optional<std::string>& outputDeviceUID() const { return outputDeviceUID_; }
  void prepare(StartSound sound) override;
  void playStart(StartSound sound, bool louder) override;
  void playStop() override;
  void play(const std::optional<std::filesystem::path>& file);

  std::optional<std::filesystem::path> soundFile(StartSound sound) const;
  const std::optional<std::filesystem::path>& stopSoundFile();

 private:
  SoundPlayer* player(const std::optional<std::filesystem::path>& file);
  std::optional<std::filesystem::path> systemSound(const std::string& name) const;

  SoundOutput& output_;
  Folders folders_;
  std::map<std::filesystem::path, std::unique_ptr<SoundPlayer>> players_;
  std::optional<std::string> outputDeviceUID_;
  bool stopResolved_ = false;
  std::optional<std::filesystem::path> stopFile_;
};

}  // namespace talvenor

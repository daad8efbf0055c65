#include "audio/sound_effects.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/resources.h"
#include "platform/audio_devices/sound_file.h"

namespace talvenor {

std::optional<std::filesystem::path> louderCopy(const std::filesystem::path& source,
                                                const std::filesystem::path& folder) {
  const std::filesystem::path copy = folder / (source.stem().string() + "-louder.caf");
  std::error_code ec;
  // Made once; never made again, whatever happened to the source since.
  if (std::filesystem::exists(copy, ec)) return copy;
  auto data = readSoundFile(source);
  if (!data) return std::nullopt;
  float peak = 0;
  for (float s : data->samples) peak = std::max(peak, std::fabs(s));
  if (peak == 0) return std::nullopt;
  const float gain = 0.95f / peak;
  for (float& s : data->samples) s *= gain;
  std::filesystem::create_directories(folder, ec);
  // A half-written copy would be taken as made forever: write aside, then rename.
  const std::filesystem::path partial =
      folder / ("." + copy.filename().string() + "." + std::to_string(::getpid()) + ".caf");
  if (!writeSoundFile(partial, *data)) {
    std::filesystem::remove(partial, ec);
    return std::nullopt;
  }
  std::filesystem::rename(partial, copy, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return std::nullopt;
  }
  return copy;
}

PlayerSoundEffects::Folders PlayerSoundEffects::programFolders() {
  const auto sounds = resourceFolder() / "sounds";
  return Folders{sounds, sounds / "system", dataFolder() / "Sounds"};
}

PlayerSoundEffects::PlayerSoundEffects(SoundOutput& output, Folders folders)
    : output_(output), folders_(std::move(folders)) {}

std::optional<std::filesystem::path> PlayerSoundEffects::systemSound(const std::string& name) const {
  const auto file = folders_.systemSounds / (name + ".aiff");
  std::error_code ec;
  return std::filesystem::exists(file, ec) ? std::optional(file) : std::nullopt;
}

std::optional<std::filesystem::path> PlayerSoundEffects::soundFile(StartSound sound) const {
  switch (sound) {
    case StartSound::none: return std::nullopt;
    case StartSound::bottle: return systemSound("Bottle");
    case StartSound::purr: return systemSound("Purr");
    case StartSound::morse: return systemSound("Morse");
    case StartSound::tink: return systemSound("Tink");
    case StartSound::chime: {
      const auto file = folders_.resources / "talvenor-start.caf";
      std::error_code ec;
      return std::filesystem::exists(file, ec) ? std::optional(file) : std::nullopt;
    }
  }
  return std::nullopt;
}

const std::optional<std::filesystem::path>& PlayerSoundEffects::stopSoundFile() {
  if (!stopResolved_) {
    stopFile_ = systemSound("Pop");
    stopResolved_ = true;
  }
  return stopFile_;
}

void PlayerSoundEffects::setOutputDevice(std::optional<std::string> uid) {
  if (uid == outputDeviceUID_) return;
  outputDeviceUID_ = std::move(uid);
  for (auto& [file, player] : players_) player->setOutputDevice(outputDeviceUID_);
}

SoundPlayer* PlayerSoundEffects::player(const std::optional<std::filesystem::path>& file) {
  if (!file) return nullptr;
  if (auto it = players_.find(*file); it != players_.end()) return it->second.get();
  // A failure is not remembered: the next call tries again.
  auto made = output_.makePlayer(*file, outputDeviceUID_);
  if (!made) return nullptr;
  return players_.emplace(*file, std::move(made)).first->second.get();
}

void PlayerSoundEffects::prepare(StartSound sound) {
  const auto file = soundFile(sound);
  player(file);
  if (file) player(louderCopy(*file, folders_.louder));
  player(stopSoundFile());
}

void PlayerSoundEffects::play(const std::optional<std::filesystem::path>& file) {
  SoundPlayer* p = player(file);
  if (!p) return;
  const std::string name = file ? file->filename().string() : std::string("-");
  p->play([name] { appLog().notice("sound did not play: %{public}s", name); });
}

void PlayerSoundEffects::playStart(StartSound sound, bool louder) {
  const auto file = soundFile(sound);
  if (!file) return;
  if (louder) {
    if (auto copy = louderCopy(*file, folders_.louder)) {
      play(copy);
      return;
    }
  }
  play(file);
}

void PlayerSoundEffects::playStop() { play(stopSoundFile()); }

}  // namespace talvenor

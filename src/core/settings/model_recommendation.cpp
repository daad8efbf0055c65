#include "core/settings/model_recommendation.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "core/settings/key_names.h"

namespace talvenor {

std::optional<std::int64_t> parseMemoryOverride(const char* text) {
  if (!text || !*text) return std::nullopt;
  std::string_view s(text);
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  if (magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::int64_t memoryGigabytesFrom(std::optional<std::int64_t> override, std::uint64_t physicalBytes) {
  if (override) return *override;
  return static_cast<std::int64_t>(std::llround(static_cast<double>(physicalBytes) / 1073741824.0));
}

std::optional<std::uint64_t> memTotalBytes(std::string_view meminfo) {
  std::istringstream in{std::string(meminfo)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemTotal:", 0) != 0) continue;
    std::istringstream fields(line.substr(9));
    std::uint64_t amount = 0;
    std::string unit;
    if (fields >> amount >> unit && unit == "kB") return amount * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

std::uint64_t physicalMemoryBytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::stringstream text;
  text << meminfo.rdbuf();
  if (auto bytes = memTotalBytes(text.str())) return *bytes;
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
  return 0;
}

std::int64_t memoryGigabytes() {
  static const std::int64_t gigabytes =
      memoryGigabytesFrom(parseMemoryOverride(std::getenv("TALVENOR_MEMORY_GB")), physicalMemoryBytes());
  return gigabytes;
}

CleanupBackend recommendedBackend(std::int64_t gigabytes) {
  return gigabytes < 12 ? CleanupBackend::mlxSmall : CleanupBackend::mlx;
}

CleanupBackend recommendedBackend() { return recommendedBackend(memoryGigabytes()); }

std::optional<LocalModelChoice> localModel(CleanupBackend backend, const SettingsFile& defaults) {
  switch (backend) {
    case CleanupBackend::mlx: {
      LocalModelChoice choice{LocalModelChoice::BuiltIn::veltro, std::nullopt};
      if (auto name = defaults.readString("developerMLXModel"); name.present() && !name.value.empty())
        choice.developerModel = name.value;
      return choice;
    }
    case CleanupBackend::mlxSmall: return LocalModelChoice{LocalModelChoice::BuiltIn::veltroKompakt, std::nullopt};
    case CleanupBackend::appleIntelligence:
    case CleanupBackend::off: return std::nullopt;
  }
  return std::nullopt;
}

std::string label(TriggerKey key) { return keyName(key); }

std::string label(CleanupBackend backend) {
  switch (backend) {
    case CleanupBackend::mlx: return localized("Talvenor Veltro, local, most accurate");
    case CleanupBackend::mlxSmall: return localized("Talvenor Veltro Kompakt, local, faster");
    case CleanupBackend::appleIntelligence: return localized("Apple Intelligence (macOS 26 or later)");
    case CleanupBackend::off: return localized("Off (rules only)");
  }
  return {};
}

std::string label(RecognitionLanguage language) {
  switch (language) {
    case RecognitionLanguage::automatic: return localized("Automatic");
    case RecognitionLanguage::de: return localized("German");
    case RecognitionLanguage::en: return localized("English");
  }
  return {};
}

std::string title(StartSound sound) {
  switch (sound) {
    case StartSound::chime: return localized("Talvenor chime");
    case StartSound::bottle: return "Bottle";
    case StartSound::purr: return "Purr";
    case StartSound::morse: return "Morse";
    case StartSound::tink: return "Tink";
    case StartSound::none: return localized("No start sound");
  }
  return {};
}

std::string recommendedLabel(CleanupBackend backend, std::int64_t gigabytes) {
  if (backend != recommendedBackend(gigabytes)) return label(backend);
  return localizedFormat("%@ (recommended)", {label(backend)});
}

std::string recommendedLabel(CleanupBackend backend) { return recommendedLabel(backend, memoryGigabytes()); }

std::string detail(CleanupBackend backend, std::int64_t gigabytes) {
  switch (backend) {
    case CleanupBackend::mlx:
      if (gigabytes > 11) return localized("Most accurate in tests. Short dictations take under a second.");
      return localizedFormat(
          "This computer has %ld GB of memory. The large model can make speech recognition noticeably slower, "
          "because the system has to swap memory to disk.",
          {std::to_string(gigabytes)});
    case CleanupBackend::mlxSmall:
      return localized(
          "Needs about half the time of Talvenor Veltro and less memory. In tests as accurate in everyday "
          "dictations, slightly weaker with medical and legal terms.");
    case CleanupBackend::appleIntelligence:
      return localized("Slower and less accurate than Talvenor Veltro in tests: 0.6–2 s, 87 % accuracy.");
    case CleanupBackend::off:
      return localized("Simple rules only: filler words and capitalization, no corrections, lists or style.");
  }
  return {};
}

std::string detail(CleanupBackend backend) { return detail(backend, memoryGigabytes()); }

}  // namespace talvenor

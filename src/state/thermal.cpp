#include "state/thermal.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>

namespace talvenor {
namespace {

std::optional<long> readNumber(const std::filesystem::path& file) {
  std::ifstream in(file);
  long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

std::string readWord(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

// Millidegrees Celsius, as the kernel writes them.
constexpr long kFairMargin = 10000;

int zoneState(const std::filesystem::path& zone) {
  auto temp = readNumber(zone / "temp");
  if (!temp) return 0;
  std::optional<long> lowestLimit;
  std::optional<long> critical;
  for (int i = 0; i < 32; ++i) {
    auto base = "trip_point_" + std::to_string(i);
    auto tripTemp = readNumber(zone / (base + "_temp"));
    if (!tripTemp) {
      if (!std::filesystem::exists(zone / (base + "_type"))) break;
      continue;
    }
    if (*tripTemp <= 0) continue;  // unused trip points read as 0 or below
    std::string type = readWord(zone / (base + "_type"));
    if (type == "critical") critical = critical ? std::min(*critical, *tripTemp) : *tripTemp;
    if (type == "critical" || type == "hot" || type == "passive")
      lowestLimit = lowestLimit ? std::min(*lowestLimit, *tripTemp) : *tripTemp;
  }
  if (!lowestLimit) return 0;
  if (critical && *temp >= *critical) return 3;
  if (*temp >= *lowestLimit) return 2;
  if (*temp >= *lowestLimit - kFairMargin) return 1;
  return 0;
}

}  // namespace

int thermalStateOfZones(const std::filesystem::path& root) {
  std::error_code ec;
  int state = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
    if (entry.path().filename().string().rfind("thermal_zone", 0) != 0) continue;
    state = std::max(state, zoneState(entry.path()));
  }
  return state;
}

SysfsThermalMonitor::SysfsThermalMonitor(MainQueue& queue, std::filesystem::path root)
    : queue_(queue), root_(std::move(root)) {
  last_ = thermalStateOfZones(root_);
}

SysfsThermalMonitor::~SysfsThermalMonitor() {
  life_.reset();
  task_.cancel();
}

int SysfsThermalMonitor::state() const { return thermalStateOfZones(root_); }

void SysfsThermalMonitor::observe(std::function<void()> changed) {
  changed_ = std::move(changed);
  last_ = thermalStateOfZones(root_);
  task_.cancel();
  std::weak_ptr<char> life = life_;
  task_ = queue_.postAfter(Seconds(kPollSeconds), [this, life] {
    if (life.lock()) poll();
  });
}

void SysfsThermalMonitor::poll() {
  int now = thermalStateOfZones(root_);
  bool moved = now != last_;
  last_ = now;
  std::weak_ptr<char> life = life_;
  task_ = queue_.postAfter(Seconds(kPollSeconds), [this, life] {
    if (life.lock()) poll();
  });
  if (moved && changed_) changed_();
}

}  // namespace talvenor

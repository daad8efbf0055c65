#pragma once
// The thermal state from the kernel's thermal zones. A zone counts once it
// has a passive, hot or critical trip point: "serious" from the lowest of
// them, "critical" from its critical trip, "fair" within 10 °C below the
// lowest; the hottest zone decides. Without such a zone the state is "nominal".
#include <filesystem>
#include <functional>
#include <memory>

#include "core/base/main_queue.h"
#include "services/services.h"

namespace talvenor {

int thermalStateOfZones(const std::filesystem::path& root);

class SysfsThermalMonitor final : public ThermalMonitor {
 public:
  static constexpr double kPollSeconds = 5.0;

  explicit SysfsThermalMonitor(MainQueue& queue, std::filesystem::path root = "/sys/class/thermal");
  ~SysfsThermalMonitor() override;

  int state() const override;
  // Polls the zones on the main queue and calls `changed` when the state moved.
  void observe(std::function<void()> changed) override;

 private:
  void poll();

  MainQueue& queue_;
  std::filesystem::path root_;
  std::function<void()> changed_;
  int last_ = 0;
  TaskHandle task_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor

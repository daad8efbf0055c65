#include "audio/device_monitor.h"

#include <gtest/gtest.h>

#include "core/base/main_queue.h"
#include "platform/audio_devices/fake_audio_hardware.h"

namespace talvenor {
namespace {

HardwareDevice dev(std::uint32_t id, std::string uid, bool monitor = false, bool bluetooth = false) {
  return HardwareDevice{id, uid, "Name of " + uid, bluetooth, monitor};
}

class DeviceMonitorTest : public ::testing::Test {
 protected:
  DeviceMonitorTest() {
    hardware.snapshot.inputs = {dev(1, "mic.usb"), dev(2, "speakers.monitor", true), dev(3, "mic.builtin")};
    hardware.snapshot.outputs = {dev(7, "speakers"), dev(8, "headset", false, true)};
    hardware.snapshot.defaultInput = 3;
    hardware.snapshot.defaultOutput = 8;
  }
  FakeAudioHardware hardware;
  ManualQueue queue;
  HardwareDeviceMonitor monitor{hardware, queue};
};

TEST_F(DeviceMonitorTest, ReadsNothingUntilStartedThenListsMicrophonesOutputsAndDefaults) {
  EXPECT_TRUE(monitor.inputs().empty());
  EXPECT_EQ(hardware.reads, 0);
  monitor.start();
  ASSERT_EQ(monitor.inputs().size(), 2u);  // the monitor source is no microphone
  EXPECT_EQ(monitor.inputs()[0].uid, "mic.usb");
  EXPECT_EQ(monitor.inputs()[1].uid, "mic.builtin");
  EXPECT_EQ(monitor.outputs().size(), 2u);
  EXPECT_EQ(monitor.defaultInput()->uid, "mic.builtin");
  EXPECT_EQ(monitor.defaultOutput(), (AudioDevice{8, "headset", "Name of headset", true}));
}

TEST_F(DeviceMonitorTest, DefaultsOutsideTheListsOrZeroAreAbsent) {
  const struct {
    std::optional<std::uint32_t> input, output;
  } cases[] = {{0, 0}, {99, 98}, {2, std::nullopt}};  // 2 is the monitor source
  for (const auto& c : cases) {
    hardware.snapshot.defaultInput = c.input;
    hardware.snapshot.defaultOutput = c.output;
    monitor.refresh();
    EXPECT_FALSE(monitor.defaultInput());
    EXPECT_FALSE(monitor.defaultOutput());
  }
}

TEST_F(DeviceMonitorTest, LookupsByUidAndPreference) {
  monitor.start();
  EXPECT_FALSE(monitor.input(std::nullopt));
  EXPECT_FALSE(monitor.output(std::nullopt));
  EXPECT_EQ(monitor.output("speakers")->id, 7u);
  EXPECT_FALSE(monitor.output("mic.usb"));
  // The earliest connected uid of the preference wins, not the earliest device.
  EXPECT_EQ(monitor.firstAvailableInput({"gone", "mic.builtin", "mic.usb"})->uid, "mic.builtin");
  EXPECT_FALSE(monitor.firstAvailableInput({"gone"}));
  EXPECT_FALSE(monitor.firstAvailableInput({}));
  // A source recording an output is found when the user chose it.
  EXPECT_EQ(monitor.firstAvailableInput({"speakers.monitor"})->id, 2u);
}

TEST_F(DeviceMonitorTest, ServerEventsRefreshOnTheMainQueueAndCallTheOwner) {
  int changes = 0;
  int observed = 0;
  monitor.setOnChange([&] { ++changes; });
  const int observer = monitor.addListsObserver([&] { ++observed; });
  monitor.start();
  monitor.start();
  EXPECT_EQ(hardware.listens, 1);  // listeners once
  EXPECT_EQ(observed, 1);          // the first read changed the lists
  EXPECT_EQ(changes, 0);           // start itself does not call the owner

  hardware.snapshot.outputs.pop_back();
  hardware.fire();
  EXPECT_EQ(changes, 0);  // not before the main queue runs
  queue.runReady();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(observed, 2);
  EXPECT_FALSE(monitor.defaultOutput());  // the headset went with its list entry

  // An event that changed nothing still calls the owner but tells no observer.
  hardware.fire();
  queue.runReady();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(observed, 2);

  // A removed observer hears of no later change.
  monitor.removeListsObserver(observer);
  hardware.snapshot.outputs.clear();
  hardware.fire();
  queue.runReady();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(observed, 2);
}

TEST_F(DeviceMonitorTest, AnEventAfterTheMonitorIsGoneDoesNothing) {
  int changes = 0;
  {
    HardwareDeviceMonitor shortLived(hardware, queue);
    shortLived.setOnChange([&] { ++changes; });
    shortLived.start();
    hardware.fire();
  }
  queue.runReady();
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace talvenor

// Convergence of several computers that edit, delete, restore and pass in
// random order over partly copied folders: a fixed set of seeds. The
// benchmark target bench_sync_simulation runs thousands more.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "sync_simulation.h"

namespace talvenor {
namespace {

// Sized for a minute or so on two cores of the sanitizer build.
constexpr std::uint64_t kWideSample = 80;

TEST(SyncSimulation, EveryFixedSeedConvergesAndLosesNothing) {
  int mishaps = 0, ownVaults = 0;
  for (std::uint64_t seed : {1, 2, 3, 5, 8, 13, 21, 34}) {
    testing::SimulationOptions options;
    options.seed = seed;
    auto result = testing::runSyncSimulation(options);
    EXPECT_TRUE(result.ok()) << "seed " << seed << ": " << (result.problems.empty() ? "" : result.problems.front());
    EXPECT_EQ(result.filesWrittenAtTheEnd, 0) << "seed " << seed;
    EXPECT_GT(result.passes, 3 * result.computers) << "seed " << seed;
    EXPECT_GT(result.edits, 20) << "seed " << seed;
    mishaps += result.mishaps;
    ownVaults += result.ownVaults;
  }
  // The seeds meet the mishaps and the key change, not only plain edits.
  EXPECT_GE(mishaps, 8);
  EXPECT_GE(ownVaults, 2);
}

// A sample of histories far from the fixed seeds above: the seeds that once
// lost data or did not converge, and a spread over the next hundred
// thousand. Two at a time; every one must converge and lose nothing.
TEST(SyncSimulation, ASampleOfSeedsWellPastTheFixedOnesConvergesAndLosesNothing) {
  std::vector<std::uint64_t> seeds{5586, 11080, 12319, 13952, 14493, 14902, 15275, 15341, 15578, 17646};
  for (std::uint64_t k = 0; k < kWideSample; ++k) seeds.push_back(20011 + k * 997);
  std::atomic<std::size_t> next{0};
  std::mutex reporting;
  std::vector<std::string> failures;
  auto work = [&] {
    for (std::size_t i; (i = next++) < seeds.size();) {
      testing::SimulationOptions options;
      options.seed = seeds[i];
      const auto result = testing::runSyncSimulation(options);
      if (result.ok()) continue;
      std::lock_guard lock(reporting);
      failures.push_back("seed " + std::to_string(seeds[i]) + ": " + result.problems.front());
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << seeds.size() << " seeds failed, first "
                                << (failures.empty() ? "" : failures.front());
}

TEST(SyncSimulation, FiveComputersWithWideClockOffsetsConverge) {
  testing::SimulationOptions options;
  options.seed = 99;
  options.computers = 5;
  options.steps = 300;
  options.copyChance = 0.3;
  auto result = testing::runSyncSimulation(options);
  EXPECT_TRUE(result.ok()) << (result.problems.empty() ? "" : result.problems.front());
}

}  // namespace
}  // namespace talvenor

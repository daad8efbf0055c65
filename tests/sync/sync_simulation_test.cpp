// Convergence of several computers that edit, delete, restore and pass in
// random order over partly copied folders: a fixed set of seeds. The
// benchmark target bench_sync_simulation runs thousands more.
#include <gtest/gtest.h>

#include "sync_simulation.h"

namespace talvenor {
namespace {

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

// Runs the device-sync convergence simulation over many seeds and prints the
// figures: how many seeds converged, how many lost data (an item nobody
// deleted, or a change that should have held), and the problems of those
// that did not. Interrupted (SIGINT, SIGTERM), a run ends after the seeds
// under way and prints the figures of the seeds from the first one up to there.
//   bench_sync_simulation [--seeds N] [--from S] [--jobs J] [--seed S --trace]
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "sync_simulation.h"

using talvenor::testing::runSyncSimulation;
using talvenor::testing::SimulationOptions;
using talvenor::testing::SimulationResult;

namespace {
volatile std::sig_atomic_t interrupted = 0;
void interrupt(int) { interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seeds = 1000, from = 1;
  unsigned jobs = 1;
  bool trace = false;
  std::optional<std::uint64_t> single;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::strtoull(argv[++i], nullptr, 10) : 0ull; };
    if (a == "--seeds") seeds = next();
    else if (a == "--from") from = next();
    else if (a == "--jobs") jobs = static_cast<unsigned>(std::max(1ull, next()));
    else if (a == "--seed") single = next();
    else if (a == "--trace") trace = true;
  }
  talvenor::appLog().setFile({});
  talvenor::appLog().setStandardError(false);
  if (single) {
    SimulationOptions o;
    o.seed = *single;
    o.trace = trace;
    SimulationResult r = runSyncSimulation(o);
    std::printf("seed %llu: %d computers, %d passes, %d edits: %s\n", static_cast<unsigned long long>(r.seed),
                r.computers, r.passes, r.edits, r.ok() ? "converged" : "FAILED");
    for (const auto& p : r.problems) std::printf("  %s\n", p.c_str());
    return r.ok() ? 0 : 1;
  }
  std::signal(SIGINT, interrupt);
  std::signal(SIGTERM, interrupt);
  std::atomic<std::uint64_t> next{from};
  std::atomic<std::uint64_t> failed{0}, losses{0}, passes{0}, edits{0}, mishaps{0}, ownVaults{0};
  std::mutex printing;
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    for (std::uint64_t seed; !interrupted && (seed = next++) < from + seeds;) {
      SimulationOptions o;
      o.seed = seed;
      SimulationResult r = runSyncSimulation(o);
      passes += static_cast<std::uint64_t>(r.passes);
      edits += static_cast<std::uint64_t>(r.edits);
      mishaps += static_cast<std::uint64_t>(r.mishaps);
      ownVaults += static_cast<std::uint64_t>(r.ownVaults);
      if (r.ok()) continue;
      ++failed;
      if (std::any_of(r.problems.begin(), r.problems.end(), [](const std::string& p) {
            return p.find("lost") != std::string::npos || p.find("did not hold") != std::string::npos;
          }))
        ++losses;
      std::lock_guard lock(printing);
      std::printf("seed %llu FAILED: %s\n", static_cast<unsigned long long>(seed), r.problems.front().c_str());
    }
  };
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Every seed below `next` was taken by a worker, and each worker finished its own.
  if (interrupted) seeds = std::min(seeds, next.load() - from);
  std::printf("%llu seeds (%llu to %llu): %llu converged, %llu failed, %llu with a loss; %llu passes, %llu edits, "
              "%llu mishaps, %llu computers with a vault of their own; %.1f s\n",
              static_cast<unsigned long long>(seeds), static_cast<unsigned long long>(from),
              static_cast<unsigned long long>(from + seeds - 1),
              static_cast<unsigned long long>(seeds - failed), static_cast<unsigned long long>(failed.load()),
              static_cast<unsigned long long>(losses.load()), static_cast<unsigned long long>(passes.load()),
              static_cast<unsigned long long>(edits.load()), static_cast<unsigned long long>(mishaps.load()),
              static_cast<unsigned long long>(ownVaults.load()), seconds);
  return failed == 0 ? 0 : 1;
}

#pragma once
// Several computers, each with its own stores, clock (set off by up to ten
// minutes) and its own copy of the sync folder, which a simulated file-sync
// program keeps in step file by file, often only partly between two passes.
// Random edits, deletions, restores and settings changes are interleaved
// with passes in random order, and with mishaps: a store file that cannot be
// decoded when the program starts, a computer that set up sync with a key of
// its own before taking the others' recovery code, damaged or foreign-key
// files, links and FIFOs in a copy of the folder, and more than 90 days
// passing. Then the edits stop, every copy is brought in step, and every
// computer passes three times. The result says whether all computers then
// hold the same data, whether anything nobody deleted was lost, whether every change
// made on a computer that held the item's latest version (a deletion, an edit,
// a restore by the deleting computer) holds everywhere, whether every pass
// ends "synced", and whether a further pass still writes files.
#include <cstdint>
#include <string>
#include <vector>

namespace talvenor::testing {

struct SimulationOptions {
  std::uint64_t seed = 1;
  int computers = 0;       // 3 to 5 from the seed when 0
  int steps = 160;         // random actions before the edits stop
  double copyChance = 0.5; // chance that one changed file reaches another copy in a delivery
  double clockSpread = 600;  // seconds each clock may be off
  bool trace = false;        // every action on standard error
};

struct SimulationResult {
  std::uint64_t seed = 0;
  int computers = 0;
  int passes = 0;
  int edits = 0;
  int deliveries = 0;
  int mishaps = 0;        // unreadable stores, damaged and strange files, 90 days passing
  int ownVaults = 0;      // computers that set up sync alone and then took the others' key
  int filesWrittenAtTheEnd = 0;
  std::vector<std::string> problems;  // empty when everything converged and nothing was lost
  bool ok() const { return problems.empty(); }
};

SimulationResult runSyncSimulation(const SimulationOptions& options);

}  // namespace talvenor::testing

#pragma once
// How many cores the process may compute on: the physical cores among the
// CPUs it is allowed to run on. Hyper-threads share one core's arithmetic
// units, so the engines' compute threads gain nothing beyond this count.

namespace talvenor {

// At least 1. Reads the CPU topology once; falls back to the number of
// allowed CPUs where the topology is not published.
int physicalCoreCount();
// The same, counted afresh (the affinity may have changed).
int countPhysicalCores();

}  // namespace talvenor

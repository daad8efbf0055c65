#pragma once
// Every multi-threaded engine computation of the process runs on one thread.
//
// The engines' math library keeps a pool of compute threads for each thread
// that calls it. Once the pools together hold more threads than the machine
// has processors, it makes every barrier between two steps of a computation
// sleep instead of spin; a speech and a language model, each called from its
// own thread, then both ran about four times slower than alone. Calling both
// from this one thread keeps a single pool.
#include <functional>

namespace talvenor {

// Runs `work` on the compute thread and waits for it; an exception it throws
// is thrown here. On the compute thread itself `work` runs at once.
void runOnComputeThread(const std::function<void()>& work);

bool onComputeThread();

}  // namespace talvenor

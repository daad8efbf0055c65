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

// The threads for an engine job that starts now, as `threadsForJob`, but
// over the time since the compute thread finished its previous job when that
// lies under two seconds back: no engine computed since, so the reading holds
// other work only, and a job soon after another (the recognition at the stop
// after those heard ahead) need not wait for a fresh reading. A job right
// after another still waits until the window has passed.
int threadsForComputeJob(int limit);

}  // namespace talvenor

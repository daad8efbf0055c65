#include "core/base/compute_thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/cpu_cores.h"
#include "core/base/thread_start.h"

namespace talvenor {
namespace {

struct Job {
  const std::function<void()>* work = nullptr;
  std::exception_ptr failure;
  bool ran = false;  // its own outcome is in `failure`
  bool done = false;
};

class ComputeThread {
 public:
  ComputeThread()
      : thread_(startThread(
            "compute", [this] { run(); }, [this](const std::exception_ptr& error) { stop(error); })) {}

  void run(Job& job) {
    std::unique_lock lock(mutex_);
    if (stopped_) {
      job.failure = stopped_;
      return;
    }
    queue_.push_back(&job);
    queued_.notify_one();
    finished_.wait(lock, [&] { return job.done; });
  }

  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  std::optional<CoreLoadSample> readingAfterLastJob() {
    std::lock_guard lock(mutex_);
    return afterLastJob_;
  }

 private:
  void run() {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return !queue_.empty(); });
        job = queue_.front();
      }
      try {
        (*job->work)();
      } catch (...) {
        job->failure = std::current_exception();
      }
      job->ran = true;
      // Read before the caller goes on, so that a job it starts next finds it.
      CoreLoadSample reading = CoreLoadSample::take();
      {
        std::lock_guard lock(mutex_);
        afterLastJob_ = std::move(reading);
        queue_.pop_front();
        job->done = true;
      }
      finished_.notify_all();
    }
  }

  // The thread itself failed: jobs not yet run fail with its error, and so
  // does every later one, rather than wait for ever.
  void stop(const std::exception_ptr& error) {
    {
      std::lock_guard lock(mutex_);
      stopped_ = error;
      for (Job* job : queue_) {
        if (!job->ran) job->failure = error;
        job->done = true;
      }
      queue_.clear();
    }
    finished_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Job*> queue_;
  std::optional<CoreLoadSample> afterLastJob_;
  std::exception_ptr stopped_;
  std::thread thread_;
};

// Never destroyed: engines held by static objects may still compute while
// the program's statics are torn down.
ComputeThread& computeThread() {
  static ComputeThread* thread = new ComputeThread;
  return *thread;
}

}  // namespace

bool onComputeThread() { return computeThread().isCurrent(); }

void runOnComputeThread(const std::function<void()>& work) {
  if (onComputeThread()) {
    work();
    return;
  }
  Job job;
  job.work = &work;
  computeThread().run(job);
  if (job.failure) std::rethrow_exception(job.failure);
}

int threadsForComputeJob(int limit) {
  // Over a longer time a burst of other work that began just now would be
  // averaged away.
  constexpr std::chrono::seconds kRecent{2};
  const std::optional<CoreLoadSample> last = computeThread().readingAfterLastJob();
  if (last && std::chrono::steady_clock::now() - last->at() <= kRecent) return last->idleCoresSince(kJobWindow, limit);
  return threadsForJob(limit);
}

}  // namespace talvenor

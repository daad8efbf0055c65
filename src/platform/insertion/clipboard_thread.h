#pragma once
// The thread a desktop clipboard lives on, with its own connection to the
// display server: other threads hand it jobs and wait for their own, and a
// wake pipe breaks its poll when a job or the stop comes. When the thread
// is gone (stopped, failed, the connection lost) every job waiting or to
// come fails at once instead of running, so that no caller waits for ever.
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace talvenor {

class ClipboardThread {
 public:
  ClipboardThread();
  ~ClipboardThread();
  ClipboardThread(const ClipboardThread&) = delete;
  ClipboardThread& operator=(const ClipboardThread&) = delete;

  // False when the wake pipe could not be made.
  bool valid() const { return wake_[0] >= 0; }
  // Starts the thread. `turn` runs over and over on it: it calls runJobs()
  // and waits on its connection and wakeFd(); the thread ends once runJobs()
  // says so.
  void start(std::function<void()> turn);
  // Joins the thread after telling it to stop. Called before what `turn`
  // uses goes.
  void stop();

  // Any other thread: runs `job` on the clipboard thread and waits for it.
  // A job that throws counts as run; one that cannot run is skipped.
  void call(std::function<void()> job);

  // On the clipboard thread: runs the jobs waiting (also when the stop has
  // come, so that their callers get their answer); false once the thread
  // is to end.
  bool runJobs();
  // The thread is to end after this turn (its connection was lost).
  void markStopping();
  int wakeFd() const { return wake_[0]; }
  // Reads the wake bytes that woke the poll.
  void drainWake();

 private:
  void wake();
  void abandon();

  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::deque<std::function<void(bool run)>> jobs_;
  bool stopping_ = false;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace talvenor

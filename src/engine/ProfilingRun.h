// One profiling run on a thread of its own. Only the thread that starts or attaches to a
// program may wait for its debug events, so the whole run gets one: the caller's thread stays
// free, a window to handle its messages whatever dialog is open, a console to wait for Ctrl+C.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TProfiler;

class TProfilingRun {
 public:
  explicit TProfilingRun(std::unique_ptr<TProfiler> profiler);
  // A run still going is stopped and waited for.
  ~TProfilingRun();
  TProfilingRun(const TProfilingRun&) = delete;
  TProfilingRun& operator=(const TProfilingRun&) = delete;

  // Called on the run's thread as its last act, once the results are built or the run failed.
  std::function<void()> OnEnded;

  // Starts the run's thread; once only.
  void Begin();
  // The profiler, for its settings, callbacks and live state; its results only after the end.
  TProfiler& Profiler() { return *profiler_; }
  // From any thread: the program is stopped, or let go when attached, at the loop's next round.
  void RequestStop();
  // Waits for the run's end, at most timeoutMs (negative: for as long as it takes); true once
  // it has ended.
  bool Wait(int timeoutMs = -1);
  bool Ended() const;
  // Why the run failed before its results were built; empty when it did not. After the end.
  std::string Error() const;
  // The profiler and its results; after the end.
  std::unique_ptr<TProfiler> TakeProfiler();

 private:
  void Execute();

  std::unique_ptr<TProfiler> profiler_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable endedSignal_;
  bool begun_ = false;
  bool ended_ = false;
  std::string error_;
};

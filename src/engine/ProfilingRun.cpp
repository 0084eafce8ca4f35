/*
 * Runs a profiler on its own thread and reports its end. Begin starts the thread; Execute stores
 * the error and ended_ under lock_, wakes the waiters, then calls OnEnded.
 */
#include "engine/ProfilingRun.h"

#include <chrono>
#include <exception>

#include "engine/Profiler.h"
#include "foundation/Exceptions.h"

TProfilingRun::TProfilingRun(std::unique_ptr<TProfiler> profiler) : profiler_(std::move(profiler)) {}

TProfilingRun::~TProfilingRun() {
  // Destroying a joinable std::thread would terminate Tarvix. The request only sets a flag for the
  // debug loop's next tick, so the join also lasts while results are built.
  if (thread_.joinable()) {
    RequestStop();
    thread_.join();
  }
}

void TProfilingRun::Begin() {
  TARVIX_ASSERT(!begun_);
  begun_ = true;
  thread_ = std::thread([this] { Execute(); });
}

void TProfilingRun::Execute() {
  std::string error;
  try {
    profiler_->Start();
  } catch (const Exception& e) {
    error = e.Message();
  } catch (const std::exception& e) {
    error = e.what();
  }
  {
    // Released before OnEnded, so that a handler can call Ended or Error without deadlock.
    std::lock_guard guard(lock_);
    error_ = std::move(error);
    ended_ = true;
  }
  endedSignal_.notify_all();
  if (OnEnded) OnEnded();
}

void TProfilingRun::RequestStop() {
  if (profiler_) profiler_->RequestStop();
}

bool TProfilingRun::Wait(int timeoutMs) {
  {
    std::unique_lock guard(lock_);
    // Before Begin nothing would ever signal the end.
    if (!begun_) return ended_;
    if (timeoutMs < 0)
      endedSignal_.wait(guard, [this] { return ended_; });
    else if (!endedSignal_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return ended_; }))
      return false;
  }
  // OnEnded is the thread's last act: joining waits for it at most.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return true;
}

bool TProfilingRun::Ended() const {
  std::lock_guard guard(lock_);
  return ended_;
}

std::string TProfilingRun::Error() const {
  std::lock_guard guard(lock_);
  return error_;
}

std::unique_ptr<TProfiler> TProfilingRun::TakeProfiler() {
  // Execute is still using the profiler until the run has ended.
  Wait();
  return std::move(profiler_);
}

/*
 * Calls a function at fixed times on a thread of its own, sleeping on a condition variable so that
 * Kill can cut a wait short.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/PeriodicTimer.h"

namespace {

// A thread that ticks at fixed times until it is told to stop.
class TThreadTimer final : public TPeriodicTimer {
 public:
  ~TThreadTimer() override { Kill(); }

  bool Start(uint32_t periodMs, std::function<void()> tick) override {
    Kill();
    stop_ = false;
    thread_ = std::thread([this, periodMs, tick = std::move(tick)] {
      auto next = std::chrono::steady_clock::now();
      std::unique_lock lock(mutex_);
      for (;;) {
        // Counted from the last deadline, not from now: with a 10 ms period, a tick taking 4 ms is
        // followed by a 6 ms wait.
        next += std::chrono::milliseconds(periodMs);
        if (wake_.wait_until(lock, next, [this] { return stop_; })) return;
        // Released so that Kill can set stop_ during a tick. Kill then joins, so the tick itself
        // must not call it.
        lock.unlock();
        tick();
        lock.lock();
      }
    });
    return true;
  }

  void Kill() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  bool Running() const override { return thread_.joinable(); }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace

std::unique_ptr<TPeriodicTimer> CreatePeriodicTimer() { return std::make_unique<TThreadTimer>(); }

/*
 * Runs one thread that sleeps on a condition variable until the due time and then calls the
 * handler. The public methods change the shared state under lock_ and signal changed_, upon which
 * Run checks all of it afresh.
 */
#include "monitor/ActivationTimer.h"

TActivationTimer::TActivationTimer(int intervalMs, std::function<void()> onTimer)
    : intervalMs_(intervalMs), onTimer_(std::move(onTimer)) {
  thread_ = std::thread([this] { Run(); });
}

TActivationTimer::~TActivationTimer() { Shutdown(); }

void TActivationTimer::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    quit_ = true;
    changed_.notify_all();
  }
  // Joined without the lock, which Run needs in order to see quit_ and return.
  if (thread_.joinable()) thread_.join();
}

void TActivationTimer::SetEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(lock_);
  enabled_ = enabled;
  due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs_);
  changed_.notify_all();
}

bool TActivationTimer::Enabled() const {
  std::lock_guard<std::mutex> lock(lock_);
  return enabled_;
}

void TActivationTimer::Run() {
  std::unique_lock<std::mutex> lock(lock_);
  while (!quit_) {
    if (!enabled_) {
      changed_.wait(lock);
      continue;
    }
    auto due = due_;
    // Any wake-up, even a spurious one, restarts the loop. The handler runs only after a timeout
    // with due_ unmoved, so enabling again gets its full interval.
    if (changed_.wait_until(lock, due) == std::cv_status::no_timeout || quit_ || !enabled_ || due != due_)
      continue;
    due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs_);
    // The handler may change the timer, so it runs without the lock.
    lock.unlock();
    onTimer_();
    lock.lock();
  }
}

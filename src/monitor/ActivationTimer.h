// A portable stand-in for a window timer: calls OnTimer every Interval milliseconds while
// enabled, on its own thread. Enabling (again) starts a full interval from that moment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TActivationTimer {
 public:
  explicit TActivationTimer(int intervalMs, std::function<void()> onTimer);
  ~TActivationTimer();
  TActivationTimer(const TActivationTimer&) = delete;
  TActivationTimer& operator=(const TActivationTimer&) = delete;

  void SetEnabled(bool enabled);
  // Ends the timer's thread, waiting for a running OnTimer; the timer never fires again.
  void Shutdown();
  bool Enabled() const;
  int Interval() const { return intervalMs_; }

 private:
  void Run();

  const int intervalMs_;
  const std::function<void()> onTimer_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool enabled_ = false;
  bool quit_ = false;
  std::chrono::steady_clock::time_point due_;
  std::thread thread_;
};

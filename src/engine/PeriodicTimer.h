// A periodic timer whose callback runs on the timer's own thread: the multimedia timer on
// Windows. Killing it returns once no callback runs any more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TPeriodicTimer {
 public:
  virtual ~TPeriodicTimer() = default;
  // Replaces a running timer; false when none could be started.
  virtual bool Start(uint32_t periodMs, std::function<void()> tick) = 0;
  virtual void Kill() = 0;
  virtual bool Running() const = 0;
};

std::unique_ptr<TPeriodicTimer> CreatePeriodicTimer();

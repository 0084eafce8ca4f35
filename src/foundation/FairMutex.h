// A mutex that hands itself over in the order it was asked for. A thread that takes a plain
// mutex again and again (the sampling timer, when each sample takes about as long as the
// timer's period) can keep another thread waiting for it for seconds: the debug loop then
// missed the end of the collection time on a busy machine.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TFairMutex {
 public:
  void lock() {
    std::unique_lock guard(state_);
    uint64_t ticket = nextTicket_++;
    turn_.wait(guard, [&] { return serving_ == ticket; });
  }

  void unlock() {
    {
      std::lock_guard guard(state_);
      ++serving_;
    }
    turn_.notify_all();
  }

  // Threads holding the mutex or waiting for it.
  uint64_t Queued() const {
    std::lock_guard guard(state_);
    return nextTicket_ - serving_;
  }

 private:
  mutable std::mutex state_;
  std::condition_variable turn_;
  uint64_t nextTicket_ = 0;
  uint64_t serving_ = 0;
};

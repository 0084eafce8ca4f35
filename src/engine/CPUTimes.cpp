/*
 * Turns periodic clock samples into CPU percentages. Each timer tick stores the change since the
 * previous sample, for the system and for every registered process, and the usage queries only
 * scale the latest stored change, without reading the clock. The samples, the process table and
 * the scale factor are shared between the timer and the callers under lock_.
 */
#include "engine/CPUTimes.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>

void TSpinLock::lock() {
  for (;;) {
    // Reset on each pass, because a failed exchange overwrites it with the value found.
    uint8_t expected = 0;
    if (held_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
    std::this_thread::yield();
  }
}

int RoundHalfEven(double value) {
  double rounded = std::floor(value + 0.5);
  // Adding 0.5 rounds ties up, so an odd result of a tie steps back: 2.5 gives 3, then 2, while
  // 3.5 stays at 4.
  if (rounded - value == 0.5 && std::fmod(rounded, 2.0) != 0) rounded -= 1;
  return static_cast<int>(rounded);
}

namespace {

// A tick that comes late measures more than one period against one period's time: a share
// of the processors stays within 0 to 100 %.
int Percent(double usage) { return std::clamp(RoundHalfEven(usage), 0, 100); }

TCPUTriple Minus(const TCPUTriple& a, const TCPUTriple& b) { return {a.A - b.A, a.B - b.B, a.C - b.C}; }

}  // namespace

TCPUTimes::TCPUTimes(std::unique_ptr<TCPUClock> clock) : clock_(std::move(clock)) {}

// The timer callback holds this, so the timer is stopped before the members go.
TCPUTimes::~TCPUTimes() { SetCPUTimer(false, 0); }

void TCPUTimes::SetCPUTimer(bool enabled, uint32_t periodMs) {
  if (timerRunning_) {
    clock_->KillTimer();
    timerRunning_ = false;
  }
  if (!enabled || periodMs == 0 || !clock_->HasSystemTimes()) return;
  {
    std::lock_guard guard(lock_);
    TCPUTriple now;
    systemPrevious_ = clock_->SystemTimes(now) ? now : TCPUTriple{};
    systemDelta_ = {};
    // With 1000 ms and 4 processors the factor is 2160000; 2000 ms of busy time, as a fraction of
    // 86400000 ms, then gives 50 %.
    usageFactor_ = 100.0 / (periodMs * static_cast<double>(clock_->ProcessorCount()) / 86400000.0);
  }
  timerRunning_ = clock_->StartTimer(periodMs, [this] { Tick(); });
}

void TCPUTimes::RegisterProcess(TProcessHandle process, int processorCount) {
  if (!clock_->HasProcessTimes() || processorCount <= 0) return;
  TCPUTriple now;
  if (!clock_->ProcessTimes(process, now)) now = {};
  std::lock_guard guard(lock_);
  // Scales to the processors the process may use: with 8 in the machine and 2 for the process the
  // factor is 4, so keeping both busy shows 100 %, not 25 %.
  processTable_.push_back({{}, now, process, clock_->ProcessorCount() / static_cast<double>(processorCount)});
}

void TCPUTimes::UnregisterProcess(TProcessHandle process) {
  std::lock_guard guard(lock_);
  auto found = std::find_if(processTable_.begin(), processTable_.end(),
                            [&](const TProcessEntry& e) { return e.Process == process; });
  // Removes one entry only: a process registered twice needs two calls.
  if (found != processTable_.end()) processTable_.erase(found);
}

int TCPUTimes::ProcessCPUUsage(TProcessHandle process) {
  std::lock_guard guard(lock_);
  if (usageFactor_ <= 0) return 0;
  for (const TProcessEntry& e : processTable_)
    if (e.Process == process) return Percent(usageFactor_ * (e.Delta.B + e.Delta.C - e.Delta.A) * e.Factor);
  return 0;
}

int TCPUTimes::SystemCPUUsage() {
  double factor;
  TCPUTriple delta;
  {
    std::lock_guard guard(lock_);
    factor = usageFactor_;
    delta = systemDelta_;
  }
  return factor > 0 ? Percent(factor * (delta.B + delta.C - delta.A)) : 0;
}

int TCPUTimes::RegisteredCount() {
  std::lock_guard guard(lock_);
  return static_cast<int>(processTable_.size());
}

// A read that fails counts as no change for that tick: taking it as zero times would make the
// next delta the whole lifetime of the system or process.
void TCPUTimes::Tick() {
  // A tick that arrives while another is running is skipped; the next one then covers the longer
  // span.
  if (inTick_.exchange(true)) return;
  {
    std::lock_guard guard(lock_);
    TCPUTriple now;
    if (clock_->SystemTimes(now)) {
      systemDelta_ = Minus(now, systemPrevious_);
      systemPrevious_ = now;
    } else {
      systemDelta_ = {};
    }
    for (TProcessEntry& e : processTable_) {
      if (clock_->ProcessTimes(e.Process, now)) {
        e.Delta = Minus(now, e.Previous);
        e.Previous = now;
      } else {
        // Previous stays as it was, so the next successful read also covers this period.
        e.Delta = {};
      }
    }
  }
  inTick_ = false;
}

TCPUTimes& CPUTimes() {
  static TCPUTimes times(CreatePlatformCPUClock());
  return times;
}

// The CPU usage gate: four times a second, how busy the whole system is and how busy each
// registered process is, as percentages. Sampling skips a sample while a measured usage is
// below the project's threshold.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using TProcessHandle = void*;

// Three times in days: idle, kernel and user for the system (kernel includes idle); exit,
// kernel and user for a process.
struct TCPUTriple {
  double A = 0, B = 0, C = 0;
};

// Where the gate reads its times and what wakes it: the platform's clock functions and its
// periodic timer.
class TCPUClock {
 public:
  virtual ~TCPUClock() = default;
  virtual bool HasSystemTimes() const = 0;
  virtual bool HasProcessTimes() const = 0;
  // False when the call fails.
  virtual bool SystemTimes(TCPUTriple& idleKernelUser) = 0;
  virtual bool ProcessTimes(TProcessHandle process, TCPUTriple& exitKernelUser) = 0;
  virtual int ProcessorCount() const = 0;
  // A periodic timer calling tick every periodMs on its own thread; false when none starts.
  virtual bool StartTimer(uint32_t periodMs, std::function<void()> tick) = 0;
  // Returns once no tick runs any more.
  virtual void KillTimer() = 0;
};

// The platform's clock: kernel32's time functions and a multimedia timer on Windows; none
// elsewhere, so the gate stays off.
std::unique_ptr<TCPUClock> CreatePlatformCPUClock();

// A byte spin lock: compare-and-exchange from 0 to 1, yielding while another thread holds it.
class TSpinLock {
 public:
  void lock();
  void unlock() { held_.store(0, std::memory_order_release); }

 private:
  std::atomic<uint8_t> held_{0};
};

// Rounds to the nearest integer, halves to even.
int RoundHalfEven(double value);

class TCPUTimes {
 public:
  explicit TCPUTimes(std::unique_ptr<TCPUClock> clock);
  ~TCPUTimes();
  TCPUTimes(const TCPUTimes&) = delete;
  TCPUTimes& operator=(const TCPUTimes&) = delete;

  // Kills a running timer; when enabled and the system times exist, starts measuring every
  // periodMs.
  void SetCPUTimer(bool enabled, uint32_t periodMs);
  // processorCount: the processors the process may use.
  void RegisterProcess(TProcessHandle process, int processorCount);
  void UnregisterProcess(TProcessHandle process);
  // 0 when the process is not registered or nothing was measured yet.
  int ProcessCPUUsage(TProcessHandle process);
  int SystemCPUUsage();

  bool TimerRunning() const { return timerRunning_; }
  int RegisteredCount();
  // One measurement; the timer calls it.
  void Tick();

 private:
  struct TProcessEntry {
    TCPUTriple Delta;     // exit, kernel, user
    TCPUTriple Previous;  // the same at the previous tick
    TProcessHandle Process;
    double Factor;  // machine processors / processors the process may use
  };

  std::unique_ptr<TCPUClock> clock_;
  TSpinLock lock_;
  std::atomic<bool> inTick_{false};
  bool timerRunning_ = false;
  double usageFactor_ = 0;
  TCPUTriple systemPrevious_;
  TCPUTriple systemDelta_;
  std::vector<TProcessEntry> processTable_;
};

// The gate of this process, over the platform's clock.
TCPUTimes& CPUTimes();

inline void SetCPUTimer(bool enabled, uint32_t periodMs) { CPUTimes().SetCPUTimer(enabled, periodMs); }
inline void RegisterProcess(TProcessHandle process, int processorCount) {
  CPUTimes().RegisterProcess(process, processorCount);
}
inline void UnregisterProcess(TProcessHandle process) { CPUTimes().UnregisterProcess(process); }
inline int ProcessCPUUsage(TProcessHandle process) { return CPUTimes().ProcessCPUUsage(process); }
inline int SystemCPUUsage() { return CPUTimes().SystemCPUUsage(); }

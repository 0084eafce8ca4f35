/*
 * Reads system and process times through kernel32 and hands the periodic timer's start and stop on
 * to a timer object. The constructor looks both time functions up once; one that is missing stays
 * null, which the Has methods report and the reading methods turn into false. Readings leave here
 * as days, so a caller gets usage from the difference of two readings.
 */
#include <windows.h>

#include "engine/Affinity.h"
#include "engine/CPUTimes.h"
#include "engine/PeriodicTimer.h"

namespace {

using TGetSystemTimes = BOOL(WINAPI*)(FILETIME*, FILETIME*, FILETIME*);
using TGetProcessTimes = BOOL(WINAPI*)(HANDLE, FILETIME*, FILETIME*, FILETIME*, FILETIME*);

// Counts of 100 ns as days, the same conversion as for file times; the constant cancels out
// in the deltas.
double Days(const FILETIME& time) {
  // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32. A
  // count of 432000000000, twelve hours, gives 0.5 - 109205 = -109204.5.
  uint64_t count = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<double>(count) / 864000000000.0 - 109205.0;
}

class TWin32CPUClock final : public TCPUClock {
 public:
  TWin32CPUClock() {
    // Looked up by name: older systems lack GetSystemTimes.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    getSystemTimes_ = reinterpret_cast<TGetSystemTimes>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemTimes")));
    getProcessTimes_ =
        reinterpret_cast<TGetProcessTimes>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcessTimes")));
  }

  bool HasSystemTimes() const override { return getSystemTimes_ != nullptr; }
  bool HasProcessTimes() const override { return getProcessTimes_ != nullptr; }

  bool SystemTimes(TCPUTriple& idleKernelUser) override {
    FILETIME idle, kernel, user;
    // On failure the caller's triple keeps its old values.
    if (!getSystemTimes_ || !getSystemTimes_(&idle, &kernel, &user)) return false;
    idleKernelUser = {Days(idle), Days(kernel), Days(user)};
    return true;
  }

  bool ProcessTimes(TProcessHandle process, TCPUTriple& exitKernelUser) override {
    FILETIME creation, exit, kernel, user;
    // The function fills four times in one call; the creation time is dropped.
    if (!getProcessTimes_ || !getProcessTimes_(process, &creation, &exit, &kernel, &user)) return false;
    exitKernelUser = {Days(exit), Days(kernel), Days(user)};
    return true;
  }

  int ProcessorCount() const override { return ProcessorCountOfMask(SystemAffinityMask()); }

  bool StartTimer(uint32_t periodMs, std::function<void()> tick) override {
    return timer_->Start(periodMs, std::move(tick));
  }
  void KillTimer() override { timer_->Kill(); }

 private:
  TGetSystemTimes getSystemTimes_ = nullptr;
  TGetProcessTimes getProcessTimes_ = nullptr;
  std::unique_ptr<TPeriodicTimer> timer_ = CreatePeriodicTimer();
};

}  // namespace

std::unique_ptr<TCPUClock> CreatePlatformCPUClock() { return std::make_unique<TWin32CPUClock>(); }

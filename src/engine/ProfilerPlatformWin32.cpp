/*
 * Connects a run to Windows. Both debuggee factories build a TDebug, from a file name or from a
 * process id, while the affinity calls act on the current process, which is Tarvix and not the
 * profiled program.
 */
#include <windows.h>

#include "engine/CPUTimes.h"
#include "engine/DebugProcess.h"
#include "engine/ProfilerPlatform.h"

namespace {

class TWin32ProfilerPlatform final : public TProfilerPlatform {
 public:
  std::unique_ptr<TDebuggee> CreateDebuggee(const std::string& fileName, bool monteCarlo, TAffinityMask affinity,
                                            const std::string& parameters) override {
    return std::make_unique<TDebug>(fileName, monteCarlo, affinity, parameters);
  }
  std::unique_ptr<TDebuggee> AttachDebuggee(uint32_t processId, bool monteCarlo) override {
    return std::make_unique<TDebug>(processId, monteCarlo);
  }
  std::unique_ptr<TPeriodicTimer> CreateSamplingTimer() override { return CreatePeriodicTimer(); }
  TDateTime Now() override { return ::Now(); }
  TAffinityMask SystemAffinityMask() override { return Masks().second; }
  TAffinityMask OwnAffinityMask() override { return Masks().first; }
  void SetOwnAffinityMask(TAffinityMask mask) override { SetProcessAffinityMask(GetCurrentProcess(), static_cast<DWORD_PTR>(mask)); }
  TCPUTimes& CPUGate() override { return CPUTimes(); }

 private:
  // The process mask comes first, the system mask second. A failed call gives 0 for both:
  // TProfiler::Start then skips ProfilerAffinity, since 0 & mask is 0, and RestoreOwnAffinity
  // changes nothing.
  static std::pair<TAffinityMask, TAffinityMask> Masks() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return {0, 0};
    return {process, system};
  }
};

}  // namespace

std::unique_ptr<TProfilerPlatform> CreatePlatformServices() { return std::make_unique<TWin32ProfilerPlatform>(); }

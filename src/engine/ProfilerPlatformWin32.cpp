#include <windows.h>

#include "engine/CPUTimes.h"
#include "engine/DebugProcess.h"
#include "engine/ProfilerPlatform.h"

namespace {

class TWin32ProfilerPlatform final : public TProfilerPlatform {
 public:
  std::unique_ptr<TDebuggee> CreateDebuggee(const std::string& fileName, bool monteCarlo, uint32_t affinity,
                                            const std::string& parameters) override {
    return std::make_unique<TDebug>(fileName, monteCarlo, affinity, parameters);
  }
  std::unique_ptr<TPeriodicTimer> CreateSamplingTimer() override { return CreatePeriodicTimer(); }
  uint32_t TickCount() override { return GetTickCount(); }
  TDateTime Now() override { return ::Now(); }
  uint32_t SystemAffinityMask() override { return Masks().second; }
  uint32_t OwnAffinityMask() override { return Masks().first; }
  void SetOwnAffinityMask(uint32_t mask) override { SetProcessAffinityMask(GetCurrentProcess(), mask); }
  TCPUTimes& CPUGate() override { return CPUTimes(); }

 private:
  static std::pair<uint32_t, uint32_t> Masks() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return {0, 0};
    return {static_cast<uint32_t>(process), static_cast<uint32_t>(system)};
  }
};

}  // namespace

std::unique_ptr<TProfilerPlatform> CreatePlatformServices() { return std::make_unique<TWin32ProfilerPlatform>(); }

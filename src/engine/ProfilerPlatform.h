// What a profiling run needs of the platform: the debuggee, the sampling timer, the clocks,
// the processor affinity of Tarvix itself and the CPU usage gate. Windows gives the real ones;
// tests give scripted ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Affinity.h"
#include "engine/PeriodicTimer.h"
#include "foundation/DateTime.h"

class TDebuggee;
class TCPUTimes;

class TProfilerPlatform {
 public:
  virtual ~TProfilerPlatform() = default;
  virtual std::unique_ptr<TDebuggee> CreateDebuggee(const std::string& fileName, bool monteCarlo, TAffinityMask affinity,
                                                    const std::string& parameters) = 0;
  // A debuggee attached to the running process with that id.
  virtual std::unique_ptr<TDebuggee> AttachDebuggee(uint32_t processId, bool monteCarlo) = 0;
  virtual std::unique_ptr<TPeriodicTimer> CreateSamplingTimer() = 0;
  virtual TDateTime Now() = 0;
  // 0 when it cannot be read.
  virtual TAffinityMask SystemAffinityMask() = 0;
  virtual TAffinityMask OwnAffinityMask() = 0;
  virtual void SetOwnAffinityMask(TAffinityMask mask) = 0;
  virtual TCPUTimes& CPUGate() = 0;
};

// Gives Tarvix every processor of the machine back when it runs on fewer and the machine has
// more than one: after a run, and at start-up, where a restricted parent would hand on its
// restriction.
void RestoreOwnAffinity(TProfilerPlatform& platform);

// Windows: the debugging interface, the multimedia timer and kernel32's clocks. Elsewhere
// creating a debuggee raises an error: only the run's logic is portable.
std::unique_ptr<TProfilerPlatform> CreatePlatformServices();

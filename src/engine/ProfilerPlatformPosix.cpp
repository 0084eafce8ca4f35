
/*
 * Supplies a run's services where no debuggee can be made: timer, clock and CPU gate work, but
 * both ways to get a debuggee throw. TProfiler::Start lets that exception out before any sampling,
 * and TProfilingRun::Execute keeps its message.
 */
#include "engine/Affinity.h"
#include "engine/CPUTimes.h"
#include "engine/ProfilerPlatform.h"
#include "foundation/Exceptions.h"

namespace {

class TPosixProfilerPlatform final : public TProfilerPlatform {
 public:
  std::unique_ptr<TDebuggee> CreateDebuggee(const std::string&, bool, TAffinityMask, const std::string&) override {
    throw Exception("Profiling runs Windows programs: use the Windows build of Tarvix");
  }
  std::unique_ptr<TDebuggee> AttachDebuggee(uint32_t, bool) override {
    throw Exception("Profiling runs Windows programs: use the Windows build of Tarvix");
  }
  std::unique_ptr<TPeriodicTimer> CreateSamplingTimer() override { return CreatePeriodicTimer(); }
  TDateTime Now() override { return ::Now(); }
  TAffinityMask SystemAffinityMask() override { return ::SystemAffinityMask(); }
  // Gives the system mask as its own, so RestoreOwnAffinity finds no difference and the empty
  // setter suffices.
  TAffinityMask OwnAffinityMask() override { return ::SystemAffinityMask(); }
  void SetOwnAffinityMask(TAffinityMask) override {}
  TCPUTimes& CPUGate() override { return CPUTimes(); }
};

}  // namespace

std::unique_ptr<TProfilerPlatform> CreatePlatformServices() { return std::make_unique<TPosixProfilerPlatform>(); }

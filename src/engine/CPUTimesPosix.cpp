#include "engine/Affinity.h"
#include "engine/CPUTimes.h"

namespace {

// No equivalent of the Windows time functions is used here: the gate stays off.
class TNoCPUClock final : public TCPUClock {
 public:
  bool HasSystemTimes() const override { return false; }
  bool HasProcessTimes() const override { return false; }
  bool SystemTimes(TCPUTriple&) override { return false; }
  bool ProcessTimes(TProcessHandle, TCPUTriple&) override { return false; }
  int ProcessorCount() const override { return ProcessorCountOfMask(SystemAffinityMask()); }
  bool StartTimer(uint32_t, std::function<void()>) override { return false; }
  void KillTimer() override {}
};

}  // namespace

std::unique_ptr<TCPUClock> CreatePlatformCPUClock() { return std::make_unique<TNoCPUClock>(); }

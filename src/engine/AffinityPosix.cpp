#include <thread>

#include "engine/Affinity.h"

// Stands in for the Windows mask: one bit per processor, at most 64.
TAffinityMask SystemAffinityMask() {
  unsigned count = std::thread::hardware_concurrency();
  if (count == 0) return 0;
  return count >= 64 ? ~TAffinityMask{0} : (TAffinityMask{1} << count) - 1;
}

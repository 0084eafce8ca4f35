#include <thread>

#include "engine/Affinity.h"

// Stands in for the Windows mask: one bit per processor, at most 32.
uint32_t SystemAffinityMask() {
  unsigned count = std::thread::hardware_concurrency();
  if (count == 0) return 0;
  return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

#include <windows.h>

#include "engine/Affinity.h"

uint32_t SystemAffinityMask() {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 0;
  return static_cast<uint32_t>(systemMask);
}

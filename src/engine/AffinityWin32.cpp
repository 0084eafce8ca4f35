/*
 * Returns the system mask Windows reports; the process's own mask is dropped.
 */
#include <windows.h>

#include "engine/Affinity.h"

TAffinityMask SystemAffinityMask() {
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask)) return 0;
  return systemMask;
}

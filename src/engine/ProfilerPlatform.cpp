/*
 * Puts the process affinity back to the system mask, skipping 0 (unreadable) and 1.
 */
#include "engine/ProfilerPlatform.h"

void RestoreOwnAffinity(TProfilerPlatform& platform) {
  TAffinityMask systemMask = platform.SystemAffinityMask();
  if (systemMask >= 2 && systemMask != platform.OwnAffinityMask()) platform.SetOwnAffinityMask(systemMask);
}

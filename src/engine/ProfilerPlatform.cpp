#include "engine/ProfilerPlatform.h"

void RestoreOwnAffinity(TProfilerPlatform& platform) {
  uint32_t systemMask = platform.SystemAffinityMask();
  if (systemMask >= 2 && systemMask != platform.OwnAffinityMask()) platform.SetOwnAffinityMask(systemMask);
}

// Processor affinity masks: the processors of the machine and how many a mask names.
#pragma once

#include <cstdint>

// One bit per processor of the process's group: as wide as a pointer on Windows (64 bits
// in the 64-bit build), held in 64 bits in both builds.
using TAffinityMask = uint64_t;

// The system's affinity mask as this process sees it; 0 when it cannot be read.
TAffinityMask SystemAffinityMask();

// The position of the highest set bit plus 1; 1 for a mask below 2.
int ProcessorCountOfMask(TAffinityMask mask);

// The number of set bits.
int ProcessorsInMask(TAffinityMask mask);

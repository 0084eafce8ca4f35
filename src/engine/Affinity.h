// Processor affinity masks: the processors of the machine and how many a mask names.
#pragma once

#include <cstdint>

// The system's affinity mask as this process sees it; 0 when it cannot be read.
uint32_t SystemAffinityMask();

// The position of the highest set bit plus 1; 1 for a mask below 2.
int ProcessorCountOfMask(uint32_t mask);

// The number of set bits.
int ProcessorsInMask(uint32_t mask);

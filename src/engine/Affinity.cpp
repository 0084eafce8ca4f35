#include "engine/Affinity.h"

#include <bit>

int ProcessorCountOfMask(uint32_t mask) { return mask < 2 ? 1 : 32 - std::countl_zero(mask); }

int ProcessorsInMask(uint32_t mask) { return std::popcount(mask); }

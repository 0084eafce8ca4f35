/*
 * Counts processors from a mask's bits: 0b1010 spans 4 but names 2.
 */
#include "engine/Affinity.h"

#include <bit>

int ProcessorCountOfMask(TAffinityMask mask) { return mask < 2 ? 1 : 64 - std::countl_zero(mask); }

int ProcessorsInMask(TAffinityMask mask) { return std::popcount(mask); }

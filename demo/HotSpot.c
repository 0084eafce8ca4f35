/* The demo's hot spot: CrunchNumbers takes about 60% of the run. */
#include "HotSpot.h"

unsigned CrunchNumbers(unsigned seed, int rounds) {
  unsigned value = seed;
  for (int i = 0; i < rounds; ++i) {
    value = value * 1664525u + 1013904223u; /* mark: CrunchNumbers.loop */
    value ^= value >> 13;
  }
  return value;
}

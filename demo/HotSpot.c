/* The demo's hot spot: CrunchNumbers takes about 60% of the run. */
#include "HotSpot.h"

unsigned CrunchNumbers(unsigned state, int rounds) {
  unsigned value = state;
  for (int i = 0; i < rounds; ++i) {
    value = value * 1664525u + 1013904223u; /* mark: CrunchNumbers.loop */
    value ^= value >> 13;
  }
  return value;
}

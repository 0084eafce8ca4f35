/* The caller of the hot spot: ProcessBlock spends about 25% of the run in its own loop. */
#include "Worker.h"

#include "HotSpot.h"

unsigned ProcessBlock(unsigned state, int ownRounds, int hotRounds) {
  unsigned sum = state;
  for (int i = 0; i < ownRounds; ++i) {
    sum += (sum << 3) ^ (unsigned)i; /* mark: ProcessBlock.loop */
    sum ^= sum >> 7;
  }
  return CrunchNumbers(sum, hotRounds); /* mark: ProcessBlock.call */
}

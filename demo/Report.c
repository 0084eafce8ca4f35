/* The rest of the run: SummarizeResults takes about 15%. */
#include "Report.h"

unsigned SummarizeResults(unsigned state, int rounds) {
  unsigned total = state;
  for (int i = 0; i < rounds; ++i) {
    total = (total >> 1) + (total << 5) + (unsigned)i; /* mark: SummarizeResults.loop */
  }
  return total;
}

/* The demo program: a console program with a clear hot spot, for trying Tarvix.
   Usage: Demo [seconds] [hot-spot factor]  (defaults 3 and 1). It works in rounds until the
   time is up, each round the same work: 60% of its time in CrunchNumbers, 25% in
   ProcessBlock's own loop, 15% in SummarizeResults. The factor multiplies the work of
   CrunchNumbers alone, so that a regression can be made on purpose: at 2 it takes 120 of 160
   parts of a round, 75% instead of 60%. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "HotSpot.h"
#include "Report.h"
#include "Worker.h"

/* The steps of each part in a round, fixed: sized on the machines that test Tarvix so that
   the parts take 60%, 25% and 15% of a round. They were measured at start once, but a
   measurement of a few milliseconds, taken while other programs kept the processor busy,
   sized the parts of one run several times those of the next (SummarizeResults from 4% to
   27% of a run); the same work in every run keeps the shares within a few points. */
enum { kHotSteps = 540000, kOwnSteps = 270000, kReportSteps = 270000 };

static volatile unsigned sink;

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 3.0;
  double factor = argc > 2 ? atof(argv[2]) : 1.0;
  if (factor <= 0) factor = 1.0;
  if (factor > 100) factor = 100.0;
  DWORD start = GetTickCount();
  int hotSteps = (int)(kHotSteps * factor);
  unsigned state = 12345;
  int rounds = 0;
  do {
    state = ProcessBlock(state, kOwnSteps, hotSteps);
    state = SummarizeResults(state, kReportSteps);
    ++rounds;
  } while ((GetTickCount() - start) < (DWORD)(seconds * 1000));
  sink = state;
  printf("Demo: %d rounds in %.1f s\n", rounds, (GetTickCount() - start) / 1000.0);
  return 0;
}

/* The demo program: a console program with a clear hot spot, for trying Tarvix.
   Usage: Demo [seconds]  (default 3). It works in rounds of fixed size until the time is
   up, so the shares of its procedures do not depend on the machine's speed. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "HotSpot.h"
#include "Report.h"
#include "Worker.h"

/* Round sizes: 60% CrunchNumbers, 25% ProcessBlock's own loop, 15% SummarizeResults. */
enum { kHotRounds = 540000, kOwnRounds = 260000, kReportRounds = 260000 };

static volatile unsigned sink;

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 3.0;
  DWORD start = GetTickCount();
  unsigned state = 12345;
  int rounds = 0;
  do {
    state = ProcessBlock(state, kOwnRounds, kHotRounds);
    state = SummarizeResults(state, kReportRounds);
    ++rounds;
  } while ((GetTickCount() - start) < (DWORD)(seconds * 1000));
  sink = state;
  printf("Demo: %d rounds in %.1f s\n", rounds, (GetTickCount() - start) / 1000.0);
  return 0;
}

/* The demo program: a console program with a clear hot spot, for trying Tarvix.
   Usage: Demo [seconds] [hot-spot factor]  (defaults 3 and 1). It works in rounds until the time is up; the size of
   each part of a round is set at start from how fast this processor runs that part's loop,
   so that the shares of its procedures are the same on every machine. The factor multiplies
   the work of CrunchNumbers alone, after that sizing, so that a regression can be made on
   purpose: at 2 it takes 120 of 160 parts of a round, 75% instead of 60%. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "HotSpot.h"
#include "Report.h"
#include "Worker.h"

/* Shares of a round's time: 60% CrunchNumbers, 25% ProcessBlock's own loop, 15%
   SummarizeResults. CrunchNumbers does this many steps a round; the others are sized to it. */
enum { kHotRounds = 540000, kCalibrationRounds = 100000, kCalibrationTries = 25 };

static volatile unsigned sink;

enum { kHotPart, kOwnPart, kReportPart, kPartCount };

static unsigned RunPart(int part, unsigned state, int rounds) {
  switch (part) {
    case kHotPart: return CrunchNumbers(state, rounds);
    case kOwnPart: return ProcessBlock(state, rounds, 0);
    default: return SummarizeResults(state, rounds);
  }
}

/* Seconds per step of each part's loop: the best of a number of short tries, the parts' tries
   taken in turn, so that a try interrupted by the system does not count and a stretch when the
   processor runs slower (another program busy beside this one) slows every part alike. Taken
   one part after the other, the shares of runs on a busy machine spread twice as wide. */
static void SecondsPerStep(double perStep[kPartCount]) {
  LARGE_INTEGER frequency, before, after;
  double best[kPartCount] = {0};
  QueryPerformanceFrequency(&frequency);
  for (int i = 0; i < kCalibrationTries; ++i)
    for (int part = 0; part < kPartCount; ++part) {
      QueryPerformanceCounter(&before);
      sink = RunPart(part, sink + i, kCalibrationRounds);
      QueryPerformanceCounter(&after);
      double seconds = (double)(after.QuadPart - before.QuadPart) / (double)frequency.QuadPart;
      if (i == 0 || seconds < best[part]) best[part] = seconds;
    }
  for (int part = 0; part < kPartCount; ++part) perStep[part] = best[part] > 0 ? best[part] / kCalibrationRounds : 0;
}

/* Steps of a part that take the given share of a round, CrunchNumbers taking 60%. */
static int StepsForShare(double hotStep, double partStep, double share) {
  if (hotStep <= 0 || partStep <= 0) return (int)(kHotRounds * share / 0.60);
  double steps = kHotRounds * hotStep / 0.60 * share / partStep;
  return steps < 1 ? 1 : steps > 100000000 ? 100000000 : (int)steps;
}

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 3.0;
  double factor = argc > 2 ? atof(argv[2]) : 1.0;
  if (factor <= 0) factor = 1.0;
  if (factor > 100) factor = 100.0;
  DWORD start = GetTickCount();
  double perStep[kPartCount];
  SecondsPerStep(perStep);
  int ownRounds = StepsForShare(perStep[kHotPart], perStep[kOwnPart], 0.25);
  int reportRounds = StepsForShare(perStep[kHotPart], perStep[kReportPart], 0.15);
  int hotRounds = (int)(kHotRounds * factor);
  unsigned state = 12345;
  int rounds = 0;
  do {
    state = ProcessBlock(state, ownRounds, hotRounds);
    state = SummarizeResults(state, reportRounds);
    ++rounds;
  } while ((GetTickCount() - start) < (DWORD)(seconds * 1000));
  sink = state;
  printf("Demo: %d rounds in %.1f s\n", rounds, (GetTickCount() - start) / 1000.0);
  return 0;
}

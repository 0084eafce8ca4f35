// A program that idles in TApplication.Idle of Forms (or Vcl.Forms), then computes.
#include <windows.h>

#include "Forms.h"

static volatile unsigned sink;

__attribute__((noinline)) void Busy(DWORD milliseconds) {
  unsigned state = 1;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds)
    for (int i = 0; i < 10000; ++i) state = state * 1103515245u + 12345u;
  sink = state;
}

// The profiler takes the nearest return address into the program on the stack for the caller;
// Wine's system DLLs leave stack slots unwritten where the C runtime's start-up left return
// addresses of its own, which would then pose as the callers of the idle samples.
__attribute__((noinline)) void ClearStackBelow() {
  volatile char area[16384];
  for (unsigned i = 0; i < sizeof area; ++i) area[i] = 0;
}

int main() {
  ClearStackBelow();
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 1500) TApplication::Idle();
  Busy(1500);
  return 0;
}

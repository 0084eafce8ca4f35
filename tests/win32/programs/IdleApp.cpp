// A program that idles in Forms' TApplication.Idle, then computes.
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

int main() {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 1500) TApplication::Idle();
  Busy(1500);
  return 0;
}

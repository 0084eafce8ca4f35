/* A DLL with its own MAP: the work its host program hands it. */
#include <windows.h>

static volatile unsigned sink;

__declspec(dllexport) __attribute__((noinline)) void HotLoop(DWORD milliseconds) {
  unsigned state = 1;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds)
    for (int i = 0; i < 10000; ++i) state = state * 1103515245u + 12345u;
  sink = state;
}

/* A program in two phases of equal work: the first runs under "SAMPLING OFF", the second
   after "SAMPLING ON"; then it breaks into the debugger three times. */
#include <windows.h>

static volatile unsigned sink;

/* Inlined, so that samples land in the procedure that spins. */
static inline __attribute__((always_inline)) unsigned Spin(unsigned state, DWORD milliseconds) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds)
    for (int i = 0; i < 10000; ++i) state = state * 1103515245u + 12345u;
  return state;
}

__attribute__((noinline)) unsigned HiddenPhase(unsigned state) { return Spin(state, 700); }
__attribute__((noinline)) unsigned ShownPhase(unsigned state) { return Spin(state, 700); }

int main(void) {
  OutputDebugStringA("sampling off");
  unsigned state = HiddenPhase(1);
  OutputDebugStringA("SAMPLING ON");
  state = ShownPhase(state);
  for (int i = 0; i < 3; ++i) DebugBreak();
  sink = state;
  return 0;
}

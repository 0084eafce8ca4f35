/* A console program that never ends on its own: it computes, or with the argument "idle" it
   sleeps. */
#include <string.h>
#include <windows.h>

static volatile unsigned sink;

__attribute__((noinline)) void SpinForever(void) {
  unsigned state = 1;
  for (;;) {
    for (int i = 0; i < 10000; ++i) state = state * 1103515245u + 12345u;
    sink = state;
  }
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "idle") == 0) Sleep(INFINITE);
  SpinForever();
  return 0;
}

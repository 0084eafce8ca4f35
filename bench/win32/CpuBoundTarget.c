/* A CPU-bound program for the sampling benchmarks: computes for the given seconds and writes
   how many rounds it finished, and in how many milliseconds, to the given file. Rounds per
   second, measured inside the program, leave its start-up out of the comparison; a profiler
   started "on command only" samples just the computing (the debug strings below).
     CpuBoundTarget SECONDS OUTFILE */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static volatile unsigned sink;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  DWORD milliseconds = (DWORD)(atof(argv[1]) * 1000);
  unsigned state = 1;
  long rounds = 0;
  OutputDebugStringA("SAMPLING ON");
  DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds) {
    for (int i = 0; i < 20000; ++i) state = state * 1103515245u + 12345u;
    ++rounds;
  }
  DWORD elapsed = GetTickCount() - start;
  OutputDebugStringA("SAMPLING OFF");
  sink = state;
  FILE* out = fopen(argv[2], "w");
  if (!out) return 1;
  fprintf(out, "%ld %lu\n", rounds, (unsigned long)elapsed);
  fclose(out);
  return 0;
}

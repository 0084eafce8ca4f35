/* A CPU-bound program for the sampling benchmarks: computes for the given seconds, in the given
   number of threads (1 by default), and writes how many rounds they finished, and in how many
   milliseconds, to the given file. Rounds per second, measured inside the program, leave its
   start-up out of the comparison; a profiler started "on command only" samples just the
   computing (the debug strings below).
     CpuBoundTarget SECONDS OUTFILE [THREADS] */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static volatile unsigned sink;
static volatile LONG rounds;
static DWORD milliseconds;
static DWORD start;

static DWORD WINAPI Compute(LPVOID unused) {
  unsigned state = 1;
  (void)unused;
  while (GetTickCount() - start < milliseconds) {
    for (int i = 0; i < 20000; ++i) state = state * 1103515245u + 12345u;
    InterlockedIncrement(&rounds);
  }
  sink = state;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  milliseconds = (DWORD)(atof(argv[1]) * 1000);
  int threads = argc > 3 ? atoi(argv[3]) : 1;
  if (threads < 1 || threads > 64) return 2;
  HANDLE workers[64];
  OutputDebugStringA("SAMPLING ON");
  start = GetTickCount();
  for (int i = 1; i < threads; ++i) workers[i] = CreateThread(NULL, 0, Compute, NULL, 0, NULL);
  Compute(NULL);
  for (int i = 1; i < threads; ++i) {
    WaitForSingleObject(workers[i], INFINITE);
    CloseHandle(workers[i]);
  }
  DWORD elapsed = GetTickCount() - start;
  OutputDebugStringA("SAMPLING OFF");
  FILE* out = fopen(argv[2], "w");
  if (!out) return 1;
  fprintf(out, "%ld %lu\n", (long)rounds, (unsigned long)elapsed);
  fclose(out);
  return 0;
}

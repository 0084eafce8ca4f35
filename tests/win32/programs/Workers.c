/* Two worker threads doing different work while the main thread waits; with an argument
   "select", the main thread asks the profiler to sample only the second worker. The first
   worker names itself as Delphi's NameThreadForDebugging does, the second through the
   system's thread description. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

static volatile unsigned sink;

/* Inlined, so that samples land in the procedure that spins. */
static inline __attribute__((always_inline)) unsigned Spin(unsigned state, DWORD milliseconds) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < milliseconds)
    for (int i = 0; i < 10000; ++i) state = state * 1103515245u + 12345u;
  return state;
}

/* The debugger reads the name and continues as if a handler took the exception; without a
   debugger nothing is raised. */
static void NameForDebugger(const char* name) {
  ULONG_PTR info[4] = {0x1000, (ULONG_PTR)name, (ULONG_PTR)-1, 0};
  if (IsDebuggerPresent()) RaiseException(0x406D1388, 0, 4, info);
}

typedef HRESULT(WINAPI* TSetThreadDescription)(HANDLE, PCWSTR);

__attribute__((noinline)) DWORD WINAPI FirstWorker(LPVOID unused) {
  NameForDebugger("First worker");
  sink = Spin(1, 1500);
  return 0;
}

__attribute__((noinline)) DWORD WINAPI SecondWorker(LPVOID unused) {
  TSetThreadDescription describe =
      (TSetThreadDescription)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
  if (describe) describe(GetCurrentThread(), L"Second worker");
  sink = Spin(2, 1500);
  return 0;
}

int main(int argc, char** argv) {
  DWORD secondId = 0;
  HANDLE threads[2];
  threads[0] = CreateThread(NULL, 0, FirstWorker, NULL, 0, NULL);
  threads[1] = CreateThread(NULL, 0, SecondWorker, NULL, 0, &secondId);
  if (argc > 1 && strcmp(argv[1], "select") == 0) {
    char command[64];
    sprintf(command, "SAMPLING THREAD %lu", (unsigned long)secondId);
    OutputDebugStringA(command);
  }
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  return 0;
}

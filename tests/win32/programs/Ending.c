/* A program that ends as its arguments say: "exit N" with that exit code, "crash" of an access
   violation in CrashHere. (Wine ends a stack overflow without telling the debugger.) */
#include <stdlib.h>
#include <string.h>

static volatile int* volatile nowhere;

__attribute__((noinline)) void CrashHere(void) { *nowhere = 1; }

int main(int argc, char** argv) {
  if (argc > 2 && strcmp(argv[1], "exit") == 0) return atoi(argv[2]);
  if (argc > 1 && strcmp(argv[1], "crash") == 0) CrashHere();
  return 0;
}

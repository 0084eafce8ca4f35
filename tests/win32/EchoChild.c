/* A child process for the harness test: echoes its arguments and exits with code 7. */
#include <stdio.h>

int main(int argc, char** argv) {
  printf("child says:");
  for (int i = 1; i < argc; ++i) printf(" %s", argv[i]);
  printf("\n");
  return 7;
}

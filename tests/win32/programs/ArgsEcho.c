/* Writes the command line it was started with into ArgsEcho.txt beside itself, then each
   argument as the C run-time read it, one a line between "[" and "]": shows what a profiled
   program receives. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  char* dot = strrchr(path, '.');
  if (length == 0 || dot == NULL) return 1;
  strcpy(dot, ".txt");
  FILE* out = fopen(path, "wb");
  if (out == NULL) return 1;
  fputs(GetCommandLineA(), out);
  fputs("\n", out);
  for (int i = 1; i < argc; ++i) fprintf(out, "[%s]\n", argv[i]);
  fclose(out);
  return 0;
}

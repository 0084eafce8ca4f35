/* Sends a command to Tarvix's main window, as its menu would: lets the screenshots script
   open the about box and the paths dialog without a person. PostCommand <id> */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: PostCommand <command id>\n");
    return 2;
  }
  HWND window = NULL;
  for (int tries = 0; tries < 100 && window == NULL; ++tries) {
    window = FindWindowW(L"TarvixMainForm", NULL);
    if (window == NULL) Sleep(100);
  }
  if (window == NULL) {
    fprintf(stderr, "PostCommand: no Tarvix window\n");
    return 1;
  }
  return PostMessageW(window, WM_COMMAND, MAKEWPARAM(atoi(argv[1]), 0), 0) ? 0 : 1;
}

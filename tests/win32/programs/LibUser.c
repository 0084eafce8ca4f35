/* Spends its time in HotLib.dll, which it loads at start. */
#include <windows.h>

__declspec(dllimport) void HotLoop(DWORD milliseconds);

int main(void) {
  HotLoop(1500);
  return 0;
}

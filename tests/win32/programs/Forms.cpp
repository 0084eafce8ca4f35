// Stands in for the VCL's Forms unit: the application's idle routine spends its time in a
// system DLL, one call each time as the VCL's does. It measures text there rather than
// waiting: Wine runs waits and other heavier calls on more stack than the sampler copies,
// so their samples would not lead back to this caller.
#include <windows.h>

#include "Forms.h"

namespace {
char text[262144];
}  // namespace

void TApplication::Idle() {
  if (text[0] == 0) FillMemory(text, sizeof text - 1, 'x');
  lstrlenA(text);
}

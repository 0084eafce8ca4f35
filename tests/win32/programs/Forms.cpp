// Stands in for the VCL's Forms unit: the application's idle routine spends its time in a
// system DLL, one call each time as the VCL's does. It measures a long text there rather
// than waiting, so that the idle phase is busy in the DLL's own code whatever the system's
// wait looks like to a sampler.
#include <windows.h>

#include "Forms.h"

namespace {
char text[262144];
}  // namespace

void TApplication::Idle() {
  if (text[0] == 0) FillMemory(text, sizeof text - 1, 'x');
  lstrlenA(text);
}

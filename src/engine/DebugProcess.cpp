/*
 * Builds the debuggee's command line and tells, from this build's pointer size, which programs it
 * can profile.
 */
#include "engine/DebugProcess.h"

std::string DebuggeeCommandLine(const std::string& fileName, const std::string& parameters) {
  // Quotes keep a path with spaces one argument; the space after them stays even when parameters
  // is empty.
  return "\"" + fileName + "\" " + parameters;
}

TAddressWidth NativeAddressWidth() { return sizeof(void*) == 8 ? TAddressWidth::Bits64 : TAddressWidth::Bits32; }

std::string WidthMismatchMessage(const std::string& fileName, TAddressWidth programWidth) {
  TAddressWidth own = NativeAddressWidth();
  if (programWidth == own) return {};
  const char* bits = programWidth == TAddressWidth::Bits64 ? "64" : "32";
  return "\"" + fileName + "\" is a " + bits + "-bit program: profile it with the " + bits +
         "-bit Tarvix (this one profiles " + (own == TAddressWidth::Bits64 ? "64" : "32") + "-bit programs).";
}

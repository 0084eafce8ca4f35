// How the profiled program ended: by itself with an exit code, by an exception nothing handled,
// or closed by Tarvix at the end of a run. Results keep it when it was not a clean end.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/CodeAddress.h"

struct TProgramEnd {
  enum class TKind : uint8_t { Unknown, Exited, Crashed, ClosedByTarvix };
  TKind Kind = TKind::Unknown;
  uint32_t ExitCode = 0;
  uint32_t ExceptionCode = 0;
  TCodeAddress ExceptionAddress = 0;
  // Where the exception's address lies, as a sample's location reads ("Unit.Proc line 12").
  std::string ExceptionLocation;

  // An exit code other than 0, or a crash: what scripts treat as a failed program.
  bool Failed() const { return Kind == TKind::Crashed || (Kind == TKind::Exited && ExitCode != 0); }
  bool operator==(const TProgramEnd&) const = default;
};

// "The program ended with exit code 7.", "The program crashed: exception 0xC0000005 (access
// violation) at 0x00401234 in Unit.Proc line 12.", "The program was closed by Tarvix.";
// empty when unknown.
std::string DescribeProgramEnd(const TProgramEnd& end);
// "access violation" for 0xC0000005 and the other common codes; empty for others.
std::string ExceptionCodeName(uint32_t code);

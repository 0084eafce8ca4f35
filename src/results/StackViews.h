// Views of whole call stacks around one procedure or around the program's own code: the
// butterfly (a procedure's callers and callees) and own-code attribution (each sample charged
// to the nearest frame in code the program's authors wrote).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "results/CallStacks.h"
#include "results/CallTree.h"

// The procedures a user's text names, by their StackFrameName (without lines) or, when none
// has that name, by their procedure name alone; case-insensitive.
struct TProcedureLookup {
  std::vector<std::string> Matches;  // one when the text names a single procedure
  std::vector<std::string> Similar;  // when it names none: the names holding the text
};
TProcedureLookup FindStackProcedure(const TCallStacks& stacks, std::string_view text);

// Every sample is counted once however often its stack holds the procedure, and each
// distinct caller and callee once per sample, so that recursion does not inflate them.
struct TButterfly {
  struct TLink {
    std::string Name;
    int64_t Samples = 0;
  };
  std::string Name;
  int64_t All = 0;    // the samples the filter counts
  int64_t Total = 0;  // with the procedure anywhere in their stack
  int64_t Self = 0;   // with the procedure as their leaf
  // By Samples descending, then by name. A procedure calling itself directly is not its own
  // caller or callee; a waiting sample's leaf has "(waiting)" as callee.
  std::vector<TLink> Callers;
  std::vector<TLink> Callees;
};
// name is a StackFrameName without lines; the filter's Lines is not used.
TButterfly Butterfly(const TCallStacks& stacks, const TStackFilter& filter, std::string_view name);

// The Delphi run-time library and VCL by unit name: the namespaces of Delphi XE2 and later
// (System, SysInit, Vcl, Winapi, Data, Datasnap, FMX, Xml, Soap, Web, REST: "System.SysUtils",
// "Vcl.Forms") and the undotted units of older Delphi ("SysUtils", "Forms"); case-insensitive.
bool IsRuntimeLibraryUnit(std::string_view unit);
// "*" stands for any run of characters, "?" for any one; case-insensitive.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// Which frames are the program's own code. A frame without a unit (a system DLL, code
// without debug information) never is.
struct TOwnCodeRule {
  // When any is given: a frame whose unit or "Unit.Procedure" one of them matches; the
  // default rule below is then not used.
  std::vector<std::string> Patterns;
  // The default: a frame whose unit's source the caller finds among the program's sources
  // (when it can look) or, failing that, whose unit is not IsRuntimeLibraryUnit.
  std::function<bool(const TCallStacks::TFrame&)> SourceFound;
  bool IsOwn(const TCallStacks::TFrame& frame) const;
};

struct TOwnCodeCharges {
  struct TCharge {
    std::string Name;
    int64_t Samples = 0;
  };
  int64_t All = 0;  // the samples the filter counts
  // Each sample charged to its nearest own frame from the leaf up, or to its leaf when it
  // has none ("(waiting)" for a waiting sample); by Samples descending, then by name.
  std::vector<TCharge> Charges;
  // The top-down tree of the stacks cut below their charged frame.
  TCallTree Tree;
};
TOwnCodeCharges ChargeOwnCode(const TCallStacks& stacks, const TStackFilter& filter, const TOwnCodeRule& rule);

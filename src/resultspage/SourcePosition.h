// Where the source view of a results page goes for a selected entity: the name of the
// source to look up among the search paths, the line to show, and how the view shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TPrfBaseInfo;

inline constexpr const char* kSourceNotFound = "// Source file not found.";

// The source of a procedure: code from an include file carries its name in braces before
// the procedure's ("{Inc.inc}TFoo.Bar"), the rest comes from its unit. Empty for a brace
// left open.
std::string ProcedureSourceName(std::string_view procName, std::string_view unitName);

struct TSourcePosition {
  // The unit or file name to look up when File is not found.
  std::string Name;
  // 0 for a unit: its source is shown from the top.
  int32_t Line = 0;
  // The file the debug information names for the line (an include file's lines are in it),
  // looked up first; empty when none is named.
  std::string File;

  bool operator==(const TSourcePosition&) const = default;
};
// A unit's source from its top; a procedure's or line's source at its line, in the file the
// debug information names. None for a module or no entity: the view says kSourceNotFound.
std::optional<TSourcePosition> SourcePositionOf(const TPrfBaseInfo* entity);

// How the source view shows a line of a file it found: the line at the top (three lines of
// context above the marked one) and the line marked whole, 0 for none.
struct TSourceMark {
  int32_t TopLine = 1;
  int32_t MarkedLine = 0;

  bool operator==(const TSourceMark&) const = default;
};
TSourceMark SourceMarkOf(int32_t line);

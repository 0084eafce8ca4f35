// The ordered list of directories in which the source of a unit is looked for, and the lookup.
// The list is built from the application's directories, the chosen compiler's library paths,
// the project's custom paths and the user's global paths, in that order; the first match wins.
// Macros are the IDE's ("$(DELPHI)", "$(BDS)", "$(BDSLIB)", "$(Platform)", "$(BDSCOMMONDIR)"
// and the IDE's environment overrides) and the process environment's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "project/CompilerPaths.h"

class TRegistry;

// Replaces "$(DELPHI)" by rootDir, then "$(NAME)" by the value of each environment entry
// ("NAME=value", in the given order), names compared without regard to case. An inserted
// value is not searched again for the macro it replaced.
std::string ExpandPathMacros(std::string_view text, std::string_view rootDir, const std::vector<std::string>& environment);

// The application's directory, or the project directory above it when the application sits
// in a "\Release\Win32\" or "\Debug\Win32\" output directory (then without a trailing "\").
std::string ApplicationProjectDirectory(std::string_view applicationFileName);

// Appends dir, then each of its sub-directories depth first, in the order the file system
// lists them; names starting with "." are skipped with everything below them, and so are
// directory links and junctions (a link to an ancestor would repeat the tree without end).
void AppendDirectoryTree(const std::string& dir, std::vector<std::string>& list);

// What the project page says about the search list.
struct TSearchPathSettings {
  std::string ApplicationFileName;     // FEProcess
  bool IncludeApplicationPath = true;  // CBIncludeAppPath
  int CompilerChoice = 0;              // CBUsePaths' selected index, -1 for none
  TLibraryPlatform Platform = TLibraryPlatform::Win32;  // the application's
  std::string CustomPaths;             // EDCustomPaths
  std::string GlobalPaths;             // EDGlobalPaths
};

struct TSearchPaths {
  std::vector<std::string> SearchPathList;  // no empty entries, duplicates kept
  std::string CompilerRootDir;              // the compiler's "RootDir", empty without one
};

// Loaded results have no current application, hence leaveOutApplicationDirectories.
TSearchPaths PrepareSearchPaths(const TSearchPathSettings& settings, bool leaveOutApplicationDirectories,
                                TRegistry& registry, const std::vector<std::string>& environment);

// The first existing file for a unit name (tried as name.pas, then name.dpr, in each directory
// in turn) or a file name ending in ".pas" or ".dpr" (tried as it is); empty when none exists
// or the name holds a "?".
std::string FindSourceFile(std::string_view name, const std::vector<std::string>& searchPathList);

// The file that debug information names for a line ("Defines.inc", "..\src\HotSpot.c",
// "C:\Work\Unit1.pas"): an absolute name as it is, else the name under each directory in
// turn, then its file name alone under each; empty when none exists or the name holds a "?".
std::string FindNamedSourceFile(std::string_view fileName, const std::vector<std::string>& searchPathList);

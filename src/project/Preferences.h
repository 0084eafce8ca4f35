// The settings kept in the registry between runs of Tarvix, under HKEY_CURRENT_USER's
// "Software\Morvane\Tarvix": the user's preferences and the main window's placement. All
// values are strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "project/ProjectSettings.h"
#include "project/Registry.h"

inline constexpr const char* kTarvixRegistryKey = "Software\\Morvane\\Tarvix";

// The preferences that are no control of the project page: the check marks of menu commands
// and the hidden global search paths.
struct TPreferences {
  bool ACShowCallers = false;
  bool ACShowSource = true;
  bool ACKeepOnlyOneResult = false;
  bool ACAutominimizeWhenProfiling = false;
  bool ACShowLineNumbersInSource = false;
  std::string EDGlobalPaths;
  // The flame graphs as icicles, their root at the top.
  bool ACFlameRootAtTop = false;
  bool operator==(const TPreferences&) const = default;
};

// Writes the preferences and the page's stored controls ("CBUsePaths_Text", the compiler by
// its caption; "EDCustomPaths_Text"; "CBIncludeAppPath_Checked"; the monitor's three) as
// "ACShowCallers_Checked" and so on, in the forms of project files without their quotes.
// False when a value could not be written.
bool WritePreferences(TRegistry& registry, const TPreferences& preferences, const TProjectSettings& page);
// Each value present and in its form sets its setting; the others keep theirs. A compiler
// caption that names no item selects none.
void ReadPreferences(TRegistry& registry, TPreferences& preferences, TProjectSettings& page);

struct TPlacementPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPlacementPoint&) const = default;
};

struct TPlacementRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TPlacementRect&) const = default;
};

// The main window's placement, as the system's window placement and the screen give it.
struct TWindowPlacement {
  int32_t Flags = 0;
  int32_t ShowCmd = 1;  // shown normally
  int32_t PixelsPerInch = 96;
  TPlacementPoint MinPosition;  // minimized
  TPlacementPoint MaxPosition;  // maximized
  TPlacementRect NormalPosition;
  bool Visible = true;
  bool operator==(const TWindowPlacement&) const = default;
};

struct TScreenSize {
  int32_t Width = 0;
  int32_t Height = 0;
};

// "FormVersion" "0", "Flags", "ShowCmd", "PixelsPerInch", then "MinMaxPos" and "NormPos" as
// "%d,%d,%d,%d", each under its plain name and under its name followed by "(<width>x<height>)",
// and "Visible" as "True" or "False". False when a value could not be written.
bool WriteWindowPlacement(TRegistry& registry, const TWindowPlacement& placement, TScreenSize screen);
// Nothing when no normal position is stored (the window keeps its own). The positions are
// read under the name for this screen size first, then under the plain name; a value missing
// or not in its form leaves the default.
std::optional<TWindowPlacement> ReadWindowPlacement(TRegistry& registry, TScreenSize screen);

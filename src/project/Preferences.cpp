/*
 * Stores settings as strings under one registry key and reads them back. The preferences go
 * through a table that pairs each value name with a writer and a reader bound to the caller's
 * structs; writing and reading both walk it, so a name or form is changed in one place. The window
 * placement is written value by value, its positions both under a plain name and under one with
 * the screen size, so that each size keeps its own. A missing value leaves the setting, or the
 * placement's default, as it is.
 */
#include "project/Preferences.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/StrUtils.h"

namespace {

// A stored preference: its value name, its value as written, and how a value read sets it.
struct TPreference {
  const char* Name;
  std::function<std::string()> Write;
  // Gets the string as the registry held it, which need not be in the form Write gives.
  std::function<void(const std::string&)> Read;
};

// Both lambdas hold a reference to the setting itself, so an entry may be used after this call but
// not after the struct that holds the setting is gone.
TPreference Boolean(const char* name, bool& setting) {
  return {name, [&setting = setting] { return std::string(BooleanText(setting)); },
          [&setting = setting](const std::string& value) {
            if (std::optional<bool> checked = ParseBoolean(value)) setting = *checked;
          }};
}

TPreference Text(const char* name, std::string& setting) {
  return {name, [&setting = setting] { return StoredText(setting); },
          [&setting = setting](const std::string& value) { setting = value; }};
}

// The limits are copied into the reader and apply only when a value is read; the writer stores the
// number as it stands.
TPreference Spin(const char* name, int32_t& setting, const TSpinLimits& limits) {
  return {name, [&setting = setting] { return std::to_string(setting); },
          [&setting = setting, limits](const std::string& value) {
            if (std::optional<int32_t> number = ParseSpinValue(value, limits)) setting = *number;
          }};
}

// In the order they are written.
std::vector<TPreference> PreferencesOf(TPreferences& preferences, TProjectSettings& page) {
  return {
      Boolean("ACShowCallers_Checked", preferences.ACShowCallers),
      Boolean("ACShowSource_Checked", preferences.ACShowSource),
      Boolean("ACKeepOnlyOneResult_Checked", preferences.ACKeepOnlyOneResult),
      Boolean("ACAutominimizeWhenProfiling_Checked", preferences.ACAutominimizeWhenProfiling),
      Text("EDGlobalPaths_Text", preferences.EDGlobalPaths),
      // The compiler by its caption: indexes moved whenever a Delphi was added.
      {"CBUsePaths_Text", [&page = page] { return std::string(page.CompilerText()); },
       [&page = page](const std::string& value) { page.CBUsePaths = CompilerChoiceOfCaption(value); }},
      Text("EDCustomPaths_Text", page.EDCustomPaths),
      Boolean("CBIncludeAppPath_Checked", page.CBIncludeAppPath),
      Boolean("CBMonitorEnabled_Checked", page.CBMonitorEnabled),
      Spin("SEMonitorPort_Value", page.SEMonitorPort, kMonitorPortLimits),
      Spin("SEMonitorRefresh_Value", page.SEMonitorRefresh, kMonitorRefreshLimits),
      Boolean("ACShowLineNumbersInSource_Checked", preferences.ACShowLineNumbersInSource),
      Boolean("ACFlameRootAtTop_Checked", preferences.ACFlameRootAtTop),
  };
}

std::string FourNumbers(int32_t a, int32_t b, int32_t c, int32_t d) { return Format("%d,%d,%d,%d", a, b, c, d); }

std::optional<std::array<int32_t, 4>> ParseFourNumbers(std::string_view text) {
  std::array<int32_t, 4> numbers{};
  for (size_t i = 0; i < numbers.size(); ++i) {
    // The first three numbers must end at a comma, while the fourth takes all the text left.
    // "1,2,3" therefore fails at the third number, and in "1,2,3,4,5" the fourth piece is "4,5".
    size_t comma = i + 1 < numbers.size() ? text.find(',') : text.size();
    if (comma == std::string_view::npos) return std::nullopt;
    std::optional<int64_t> number = ParseInteger(TrimView(text.substr(0, comma)));
    // The number is parsed in 64 bits, so one too large for a field is refused here instead of
    // being changed by the cast below.
    if (!number || *number < INT32_MIN || *number > INT32_MAX) return std::nullopt;
    numbers[i] = static_cast<int32_t>(*number);
    // For the last number comma equals the text's size, and removing one character more than the
    // view holds would be undefined; hence the minimum.
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return numbers;
}

// On a 1920 by 1080 screen "NormPos" becomes "NormPos(1920x1080)". Writing and reading must both
// build the name here, or stored positions would not be found.
std::string SizedName(const char* name, TScreenSize screen) {
  return Format("%s(%dx%d)", name, screen.Width, screen.Height);
}

}  // namespace

bool WritePreferences(TRegistry& registry, const TPreferences& preferences, const TProjectSettings& page) {
  // The table binds settings it can also read into; writing leaves the caller's alone.
  TPreferences preferencesCopy = preferences;
  // The page is copied for the same reason as the preferences.
  TProjectSettings pageCopy = page;
  // In the loop the write stands before "&& written", so after one failure the remaining values
  // are still written and the result stays false.
  bool written = true;
  for (const TPreference& preference : PreferencesOf(preferencesCopy, pageCopy))
    written = registry.WriteString(kTarvixRegistryKey, preference.Name, preference.Write()) && written;
  return written;
}

void ReadPreferences(TRegistry& registry, TPreferences& preferences, TProjectSettings& page) {
  for (const TPreference& preference : PreferencesOf(preferences, page))
    if (std::optional<std::string> value = registry.ReadString(kTarvixRegistryKey, preference.Name))
      preference.Read(*value);
}

bool WriteWindowPlacement(TRegistry& registry, const TWindowPlacement& placement, TScreenSize screen) {
  const TPlacementPoint& min = placement.MinPosition;
  const TPlacementPoint& max = placement.MaxPosition;
  const TPlacementRect& normal = placement.NormalPosition;
  // ReadWindowPlacement takes the numbers apart by index, so the order here must match: 0 and 1
  // are the minimized point, 2 and 3 the maximized one.
  std::string minMax = FourNumbers(min.X, min.Y, max.X, max.Y);
  std::string norm = FourNumbers(normal.Left, normal.Top, normal.Right, normal.Bottom);
  // Each position goes under both names. The plain one is overwritten on every screen and so holds
  // the latest position, which serves a screen size not seen before.
  const std::pair<std::string, std::string> values[] = {
      {"FormVersion", "0"},
      {"Flags", std::to_string(placement.Flags)},
      {"ShowCmd", std::to_string(placement.ShowCmd)},
      {"PixelsPerInch", std::to_string(placement.PixelsPerInch)},
      {"MinMaxPos", minMax},
      {SizedName("MinMaxPos", screen), minMax},
      {"NormPos", norm},
      {SizedName("NormPos", screen), norm},
      {"Visible", std::string(BooleanText(placement.Visible))},
  };
  bool written = true;
  for (const auto& [name, value] : values) written = registry.WriteString(kTarvixRegistryKey, name, value) && written;
  return written;
}

std::optional<TWindowPlacement> ReadWindowPlacement(TRegistry& registry, TScreenSize screen) {
  // The positions stored for this screen size, else those of whatever screen was last.
  auto positions = [&](const char* name) -> std::optional<std::array<int32_t, 4>> {
    // A value under the sized name that does not parse is passed over like a missing one, and the
    // plain name is tried next.
    for (const std::string& stored : {SizedName(name, screen), std::string(name)})
      if (std::optional<std::string> value = registry.ReadString(kTarvixRegistryKey, stored))
        if (std::optional<std::array<int32_t, 4>> numbers = ParseFourNumbers(*value)) return numbers;
    return std::nullopt;
  };
  std::optional<std::array<int32_t, 4>> normal = positions("NormPos");
  // The normal position decides whether there is a placement at all: without it the other values
  // are not read, even if they are stored.
  if (!normal) return std::nullopt;

  TWindowPlacement placement;
  placement.NormalPosition = {(*normal)[0], (*normal)[1], (*normal)[2], (*normal)[3]};
  // Looked up separately from the normal position, so one may come from the sized name and the
  // other from the plain one.
  if (std::optional<std::array<int32_t, 4>> minMax = positions("MinMaxPos")) {
    placement.MinPosition = {(*minMax)[0], (*minMax)[1]};
    placement.MaxPosition = {(*minMax)[2], (*minMax)[3]};
  }
  // Sets the field only from a value that parses and fits 32 bits. Otherwise the struct's default
  // remains, such as 96 for PixelsPerInch.
  auto number = [&](const char* name, int32_t& field) {
    std::optional<std::string> value = registry.ReadString(kTarvixRegistryKey, name);
    std::optional<int64_t> parsed = value ? ParseInteger(*value) : std::nullopt;
    if (parsed && *parsed >= INT32_MIN && *parsed <= INT32_MAX) field = static_cast<int32_t>(*parsed);
  };
  number("Flags", placement.Flags);
  number("ShowCmd", placement.ShowCmd);
  number("PixelsPerInch", placement.PixelsPerInch);
  if (std::optional<std::string> value = registry.ReadString(kTarvixRegistryKey, "Visible")) {
    if (std::optional<bool> visible = ParseBoolean(*value)) placement.Visible = *visible;
  }
  return placement;
}

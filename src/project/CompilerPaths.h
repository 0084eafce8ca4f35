// The Delphi versions whose library paths the source search list can take, as the project
// page's compiler choice offers them, and those paths as the registry keeps them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TRegistry;

inline constexpr int kCompilerChoiceCount = 25;
// The last choice takes nothing from the registry.
inline constexpr int kCustomPathsOnly = 24;

// The platform whose library a Delphi with several (XE2 and later) lends its paths from.
enum class TLibraryPlatform { Win32, Win64 };
const char* LibraryPlatformName(TLibraryPlatform platform);
// Win64 for an x64 executable; Win32 for any other file, also a missing or damaged one.
TLibraryPlatform LibraryPlatformOf(const std::string& applicationFileName);

// The drop-down's items, in order.
const std::vector<std::string>& CompilerChoiceCaptions();
// The caption of an item; empty for an index outside the list (no item selected).
std::string_view CompilerChoiceCaption(int choice);
// The item whose caption equals text without regard to case; -1 for none.
int CompilerChoiceOfCaption(std::string_view text);
// The key under HKEY_CURRENT_USER whose paths the choice uses; empty for "Use custom paths
// only". No selection (-1, or any index outside the items) uses the first item's key.
std::string CompilerRegistryKey(int choice);

struct TCompilerPaths {
  std::string RootDir;
  std::string SearchPath;
  std::string BrowsingPath;
  // "NAME=value" entries for the IDE's own macros, strongest first: the IDE's overrides of
  // environment variables, then "BDS", "BDSLIB" and "Platform". The default of
  // "BDSCOMMONDIR", which the process environment should override, is DefaultMacros'.
  std::vector<std::string> Macros;
  std::vector<std::string> DefaultMacros;
};

// "RootDir" of the choice's key and "Search Path" and "Browsing Path" of its library: the
// "Library\<platform>" sub-key for Delphis with several platforms, a value missing there
// taken from "Library" itself. A value that is missing or not a string reads as empty.
// publicDir is the folder of the public user profile (%PUBLIC%), empty when unknown.
TCompilerPaths ReadCompilerPaths(TRegistry& registry, int choice, TLibraryPlatform platform,
                                 const std::string& publicDir);

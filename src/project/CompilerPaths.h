// The Delphi versions whose library paths the source search list can take, as the project
// page's compiler choice offers them, and those paths as the registry keeps them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TRegistry;

inline constexpr int kCompilerChoiceCount = 13;
// The last choice takes nothing from the registry.
inline constexpr int kCustomPathsOnly = 12;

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
};

// "RootDir" of the key and "Search Path" and "Browsing Path" of its "Library" sub-key; a value
// that is missing or not a string reads as empty.
TCompilerPaths ReadCompilerPaths(TRegistry& registry, const std::string& key);

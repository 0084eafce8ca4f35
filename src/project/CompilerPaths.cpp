/*
 * Maps the project page's compiler choice to a Delphi registry key and reads that version's
 * library paths and macros. One table, kChoices, drives it: the captions fill the drop-down, and
 * the chosen index leads ReadCompilerPaths to the key and the shared folder. LibraryPlatformOf
 * inspects the application's executable to tell which platform's library applies. The macros are
 * returned beside the paths, which are handed over unexpanded.
 */
#include "project/CompilerPaths.h"

#include <array>
#include <optional>

#include "debuginfo/PeImage.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "project/Registry.h"

namespace {

// One drop-down item. A row's position is the choice number the functions take, so a row added or
// moved shifts the numbers after it, and kCompilerChoiceCount and kCustomPathsOnly must follow.
struct TCompilerChoice {
  const char* Caption;
  const char* Key;
  // Where the IDE keeps its shared files below the public documents folder; empty for
  // Delphis without one. Only XE2 and later have a library per platform.
  const char* CommonDir;
  // When set, the paths are looked for under "Library\Win32" or "Library\Win64" before "Library".
  bool LibraryPerPlatform;
};

// Newest first; older project files store indexes of a shorter list (see the project file).
constexpr std::array<TCompilerChoice, kCompilerChoiceCount> kChoices = {{
    {"Use Delphi 13 search/browse paths", "Software\\Embarcadero\\BDS\\37.0", "Embarcadero\\Studio\\37.0", true},
    {"Use Delphi 12 search/browse paths", "Software\\Embarcadero\\BDS\\23.0", "Embarcadero\\Studio\\23.0", true},
    {"Use Delphi 11 search/browse paths", "Software\\Embarcadero\\BDS\\22.0", "Embarcadero\\Studio\\22.0", true},
    {"Use Delphi 10.4 search/browse paths", "Software\\Embarcadero\\BDS\\21.0", "Embarcadero\\Studio\\21.0", true},
    {"Use Delphi 10.3 search/browse paths", "Software\\Embarcadero\\BDS\\20.0", "Embarcadero\\Studio\\20.0", true},
    {"Use Delphi 10.2 search/browse paths", "Software\\Embarcadero\\BDS\\19.0", "Embarcadero\\Studio\\19.0", true},
    {"Use Delphi 10.1 search/browse paths", "Software\\Embarcadero\\BDS\\18.0", "Embarcadero\\Studio\\18.0", true},
    {"Use Delphi 10 search/browse paths", "Software\\Embarcadero\\BDS\\17.0", "Embarcadero\\Studio\\17.0", true},
    {"Use Delphi XE8 search/browse paths", "Software\\Embarcadero\\BDS\\16.0", "Embarcadero\\Studio\\16.0", true},
    {"Use Delphi XE7 search/browse paths", "Software\\Embarcadero\\BDS\\15.0", "Embarcadero\\Studio\\15.0", true},
    {"Use Delphi XE6 search/browse paths", "Software\\Embarcadero\\BDS\\14.0", "Embarcadero\\Studio\\14.0", true},
    {"Use Delphi XE5 search/browse paths", "Software\\Embarcadero\\BDS\\12.0", "RAD Studio\\12.0", true},
    {"Use Delphi XE4 search/browse paths", "Software\\Embarcadero\\BDS\\11.0", "RAD Studio\\11.0", true},
    {"Use Delphi XE3 search/browse paths", "Software\\Embarcadero\\BDS\\10.0", "RAD Studio\\10.0", true},
    {"Use Delphi XE2 search/browse paths", "Software\\Embarcadero\\BDS\\9.0", "RAD Studio\\9.0", true},
    {"Use Delphi XE search/browse paths", "Software\\Embarcadero\\BDS\\8.0", "RAD Studio\\8.0", false},
    {"Use Delphi 2010 search/browse paths", "Software\\CodeGear\\BDS\\7.0", "RAD Studio\\7.0", false},
    {"Use Delphi 2009 search/browse paths", "Software\\CodeGear\\BDS\\6.0", "RAD Studio\\6.0", false},
    {"Use Delphi 2007 search/browse paths", "Software\\Borland\\BDS\\5.0", "RAD Studio\\5.0", false},
    {"Use Delphi 2006 search/browse paths", "Software\\Borland\\BDS\\4.0", "", false},
    {"Use Delphi 2005 search/browse paths", "Software\\Borland\\BDS\\3.0", "", false},
    {"Use Delphi 7 search/browse paths", "Software\\Borland\\Delphi\\7.0", "", false},
    {"Use Delphi 6 search/browse paths", "Software\\Borland\\Delphi\\6.0", "", false},
    {"Use Delphi 5 search/browse paths", "Software\\Borland\\Delphi\\5.0", "", false},
    {"Use custom paths only", "", "", false},
}};

// Guards the table's bounds for the registry lookups: -1 (no selection) or 25 gives row 0.
// CompilerChoiceCaption instead answers an index outside the list with empty text, so that no item
// appears selected.
const TCompilerChoice& ChoiceOrFirst(int choice) {
  if (choice < 0 || choice >= kCompilerChoiceCount) choice = 0;
  return kChoices[static_cast<size_t>(choice)];
}

// Registry paths are Windows paths whatever system reads them.
std::string WithoutTrailingDelimiters(std::string dir) {
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

}  // namespace

// The name serves both as the registry sub-key and as the value of the "Platform" macro, so it
// must keep the IDE's spelling.
const char* LibraryPlatformName(TLibraryPlatform platform) {
  return platform == TLibraryPlatform::Win64 ? "Win64" : "Win32";
}

TLibraryPlatform LibraryPlatformOf(const std::string& applicationFileName) {
  if (applicationFileName.empty() || !FileExists(applicationFileName)) return TLibraryPlatform::Win32;
  TPeImage image(false);
  image.SetFileName(applicationFileName);
  // An image that did not load falls back to Win32, as does one for any target other than Amd64.
  return image.IsLoaded() && image.Target() == TPeTarget::Amd64 ? TLibraryPlatform::Win64 : TLibraryPlatform::Win32;
}

const std::vector<std::string>& CompilerChoiceCaptions() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<std::string> captions = [] {
    std::vector<std::string> out;
    for (const TCompilerChoice& choice : kChoices) out.emplace_back(choice.Caption);
    return out;
  }();
  return captions;
}

std::string_view CompilerChoiceCaption(int choice) {
  if (choice < 0 || choice >= kCompilerChoiceCount) return {};
  // The view points into a string literal of the table and so never dangles.
  return kChoices[static_cast<size_t>(choice)].Caption;
}

int CompilerChoiceOfCaption(std::string_view text) {
  for (int i = 0; i < kCompilerChoiceCount; ++i)
    if (SameText(kChoices[static_cast<size_t>(i)].Caption, text)) return i;
  return -1;
}

std::string CompilerRegistryKey(int choice) { return ChoiceOrFirst(choice).Key; }

TCompilerPaths ReadCompilerPaths(TRegistry& registry, int choice, TLibraryPlatform platform,
                                 const std::string& publicDir) {
  const TCompilerChoice& compiler = ChoiceOrFirst(choice);
  const std::string key = compiler.Key;
  TCompilerPaths paths;
  // "Use custom paths only" has no key: the registry is not touched, and both macro lists stay
  // empty too.
  if (key.empty()) return paths;
  const std::string library = key + "\\Library";
  // For choice 1 and Win64 this is "Software\Embarcadero\BDS\23.0\Library\Win64".
  const std::string platformLibrary = library + "\\" + LibraryPlatformName(platform);
  auto libraryValue = [&](const char* name) {
    std::optional<std::string> value;
    if (compiler.LibraryPerPlatform) value = registry.ReadString(platformLibrary, name);
    // Falls back only when the value is missing: one that is present but empty under the
    // platform's key is kept. Versions without platform libraries come straight here.
    if (!value) value = registry.ReadString(library, name);
    return value.value_or("");
  };
  paths.RootDir = registry.ReadString(key, "RootDir").value_or("");
  paths.SearchPath = libraryValue("Search Path");
  paths.BrowsingPath = libraryValue("Browsing Path");

  // The IDE's own overrides of environment variables win over everything.
  const std::string overrides = key + "\\Environment Variables";
  // These go in before the computed entries because the list runs strongest first. A user's own
  // "BDS" therefore precedes the one added below; both stay in the list.
  for (const std::string& name : registry.ValueNames(overrides))
    if (std::optional<std::string> value = registry.ReadString(overrides, name))
      paths.Macros.push_back(name + "=" + *value);
  // Stripped so that joining doubles no backslash: "C:\Delphi\" gives "BDS=C:\Delphi" and
  // "BDSLIB=C:\Delphi\lib".
  const std::string root = WithoutTrailingDelimiters(paths.RootDir);
  paths.Macros.push_back("BDS=" + root);
  paths.Macros.push_back("BDSLIB=" + root + "\\lib");
  paths.Macros.push_back(std::string("Platform=") + LibraryPlatformName(platform));
  // Left out when the version has no shared folder or the public profile is unknown, as half a
  // path would mislead. With "C:\Users\Public" and choice 1 the entry is
  // "BDSCOMMONDIR=C:\Users\Public\Documents\Embarcadero\Studio\23.0".
  if (*compiler.CommonDir != '\0' && !publicDir.empty())
    paths.DefaultMacros.push_back("BDSCOMMONDIR=" + WithoutTrailingDelimiters(publicDir) + "\\Documents\\" +
                                  compiler.CommonDir);
  return paths;
}

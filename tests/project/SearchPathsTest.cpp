// Building the source search list from its four sources, and finding a unit's file in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Td32Builder.h"
#include "TestSupport.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"
#include "project/CompilerPaths.h"
#include "project/Environment.h"
#include "project/Registry.h"
#include "project/SearchPaths.h"

namespace {

using TList = std::vector<std::string>;

std::string Sub(const std::string& dir, const std::string& name) { return IncludeTrailingPathDelimiter(dir) + name; }

void MakeFile(const std::string& fileName) { WriteFileBytes(fileName, std::vector<uint8_t>{'x'}); }

TEST(ExpandPathMacros, DelphiFirstThenTheEnvironmentInItsOrder) {
  struct Case {
    const char* text;
    const char* rootDir;
    TList environment;
    const char* expanded;
  };
  for (const Case& c : {
           Case{"$(DELPHI)\\Lib", "C:\\RAD", {}, "C:\\RAD\\Lib"},
           Case{"$(delphi)\\Lib;$(Delphi)\\Source", "C:\\RAD", {}, "C:\\RAD\\Lib;C:\\RAD\\Source"},
           // custom paths only: there is no root directory
           Case{"$(DELPHI)\\Lib", "", {}, "\\Lib"},
           Case{"$(PATH);$(path)", "", {"PATH=C:\\Bin"}, "C:\\Bin;C:\\Bin"},
           // an inserted text is not searched again for its own macro
           Case{"$(DELPHI)", "$(DELPHI)x", {}, "$(DELPHI)x"},
           Case{"$(A)$(A)", "", {"A=$(a)"}, "$(a)$(a)"},
           // each variable works over the text the earlier ones left
           Case{"$(A)", "", {"A=$(B)", "B=b"}, "b"},
           Case{"$(A)", "", {"B=b", "A=$(B)"}, "$(B)"},
           Case{"$(DELPHI)", "C:\\RAD", {"DELPHI=D:\\Other"}, "C:\\RAD"},
           Case{"$(PATHEXT);$(NOPE);$(DELPHI", "C:\\RAD", {"PATH=x"}, "$(PATHEXT);$(NOPE);$(DELPHI"},
           // the name ends at the first "=": Windows' per-drive entries have an empty one
           Case{"$()", "", {"=C:=C:\\Work"}, "C:=C:\\Work"},
           Case{"$(ALONE)", "", {"ALONE"}, "$(ALONE)"},
       }) {
    EXPECT_EQ(ExpandPathMacros(c.text, c.rootDir, c.environment), c.expanded) << c.text << " with " << c.rootDir;
  }
}

TEST(ExpandPathMacros, TakesTheProcessEnvironment) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) GTEST_SKIP() << "PATH is not set in this environment";
  EXPECT_EQ(ExpandPathMacros("$(path)", "", EnvironmentBlock()), path);
}

TEST(ApplicationProjectDirectory, CutsTheCompilersOutputDirectory) {
  struct Case {
    const char* application;
    const char* directory;
  };
  for (const Case& c : {
           Case{"C:\\Proj\\Release\\Win32\\app.exe", "C:\\Proj"},
           Case{"C:\\Proj\\rELEASE\\wIN32\\app.exe", "C:\\Proj"},
           Case{"C:\\Proj\\DEBUG\\win32\\app.exe", "C:\\Proj"},
           Case{"C:\\Proj\\Bin\\app.exe", "C:\\Proj\\Bin\\"},
           Case{"C:\\Proj\\Release\\Win64\\app.exe", "C:\\Proj\\Release\\Win64\\"},
           Case{"C:\\Proj\\Win32\\Release\\app.exe", "C:\\Proj\\Win32\\Release\\"},
           Case{"C:\\Proj\\MyRelease\\Win32\\app.exe", "C:\\Proj\\MyRelease\\Win32\\"},
           // only one output directory is cut
           Case{"C:\\Debug\\Win32\\Release\\Win32\\app.exe", "C:\\Debug\\Win32"},
           Case{"app.exe", ""},
       }) {
    EXPECT_EQ(ApplicationProjectDirectory(c.application), c.directory) << c.application;
  }
}

// A project directory with its compiler output below it, hidden folders and a file.
class ApplicationTree : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = Sub(temp_.Path(), "Proj");
    for (const char* dir : {"Src/Units/Deep", "Src/.svn/Inner", ".git/objects", "Lib", "v1.0", "Release/Win32"})
      ASSERT_TRUE(CreateDirectories(temp_.Path() + "Proj/" + dir));
    MakeFile(Sub(project_, "readme.txt"));
    MakeFile(Sub(project_, "Release/Win32/app.exe"));
  }
  TList Expected() const {
    TList dirs{project_};
    for (const char* dir : {"Src", "Src/Units", "Src/Units/Deep", "Lib", "v1.0", "Release", "Release/Win32"}) {
      std::string name = dir;
      std::replace(name.begin(), name.end(), '/', PathDelimiter());
      dirs.push_back(Sub(project_, name));
    }
    return dirs;
  }
  TTempDir temp_;
  std::string project_;
};

TEST_F(ApplicationTree, DirectoriesDepthFirstWithoutHiddenOnes) {
  TList list{"before"};
  AppendDirectoryTree(project_, list);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], "before");
  EXPECT_EQ(list[1], project_);
  TList found(list.begin() + 1, list.end()), expected = Expected();
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  // Depth first: everything below a directory follows it without a break.
  for (size_t i = 1; i < list.size(); ++i) {
    std::string below = IncludeTrailingPathDelimiter(list[i]);
    size_t end = i + 1;
    while (end < list.size() && list[end].rfind(below, 0) == 0) ++end;
    for (size_t k = end; k < list.size(); ++k) EXPECT_NE(list[k].rfind(below, 0), 0u) << list[k] << " after " << list[i];
  }
}

// Links back to an ancestor (user profiles hold such junctions): two of them made the walk
// exponential and the window hung at Start. Links are not followed; the real folders are all
// listed once.
TEST_F(ApplicationTree, DirectoryLinksAreNotFollowed) {
  std::error_code error;
  std::filesystem::create_directory_symlink(std::filesystem::path(project_), std::filesystem::path(Sub(project_, "Src/Units/Up")), error);
  if (!error)
    std::filesystem::create_directory_symlink(std::filesystem::path(temp_.Path()), std::filesystem::path(Sub(project_, "Lib/Root")), error);
  if (error) GTEST_SKIP() << "this system makes no directory links here: " << error.message();
  ASSERT_TRUE(IsDirectoryLink(Sub(project_, "Src/Units/Up")));
  ASSERT_FALSE(IsDirectoryLink(Sub(project_, "Src/Units")));
  TList list;
  AppendDirectoryTree(project_, list);
  TList expected = Expected();
  std::sort(list.begin(), list.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list, expected);
}

TEST_F(ApplicationTree, ApplicationInReleaseWin32ContributesItsProjectDirectory) {
  TMemoryRegistry registry;
  struct Case {
    bool include;
    bool leaveOut;
    bool listed;
  };
  for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
    TSearchPathSettings settings;
    // Windows separators, so that the output directory is recognised on any system.
    settings.ApplicationFileName = project_ + "\\rElEaSe\\WIN32\\app.exe";
    settings.IncludeApplicationPath = c.include;
    settings.CompilerChoice = kCustomPathsOnly;
    settings.CustomPaths = "C:\\Custom";
    TSearchPaths paths = PrepareSearchPaths(settings, c.leaveOut, registry, {});
    TList expected = c.listed ? Expected() : TList{};
    expected.push_back("C:\\Custom");
    TList found = paths.SearchPathList;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << "include " << c.include << ", leave out " << c.leaveOut;
    EXPECT_EQ(paths.SearchPathList.front(), c.listed ? project_ : "C:\\Custom");
  }
}

TEST(PrepareSearchPaths, NoApplicationNameAddsNoDirectory) {
  TMemoryRegistry registry;
  TSearchPathSettings settings;
  settings.CompilerChoice = kCustomPathsOnly;
  EXPECT_TRUE(PrepareSearchPaths(settings, false, registry, {}).SearchPathList.empty());
}

TEST(PrepareSearchPaths, CompilerPathsThenCustomThenGlobal) {
  TMemoryRegistry registry;
  // Delphi XE4 (item 12) as older Tarvix versions read it: paths in "Library" itself.
  registry.WriteString("Software\\Embarcadero\\BDS\\11.0", "RootDir", "C:\\XE4");
  registry.WriteString("Software\\Embarcadero\\BDS\\11.0\\Library", "Search Path", "$(DELPHI)\\Lib;$(BDSCOMMONDIR)\\Dcp");
  registry.WriteString("Software\\Embarcadero\\BDS\\11.0\\Library", "Browsing Path", " $(Delphi)\\Source ; ");
  registry.WriteString("Software\\Embarcadero\\BDS\\37.0", "RootDir", "C:\\D13\\");
  registry.WriteString("Software\\Embarcadero\\BDS\\37.0\\Library\\Win32", "Search Path", "$(BDSLIB)\\$(Platform)");
  registry.WriteOther("Software\\Borland\\Delphi\\7.0", "RootDir");
  registry.WriteString("Software\\Borland\\Delphi\\7.0\\Library", "Search Path", "$(DELPHI)\\Lib7");
  registry.WriteOther("Software\\Borland\\Delphi\\7.0\\Library", "Browsing Path");
  const TList environment{"BDSCOMMONDIR=C:\\Common"};
  const TList own{"C:\\Mine", "\\Extra", "D:\\Global"};  // the custom and global paths without a root

  struct Case {
    int choice;
    const char* rootDir;
    TList list;
  };
  for (const Case& c : {
           Case{12, "C:\\XE4", {"C:\\XE4\\Lib", "C:\\Common\\Dcp", "C:\\XE4\\Source", "C:\\Mine", "C:\\XE4\\Extra", "D:\\Global"}},
           // no item selected reads the first item's key
           Case{-1, "C:\\D13\\", {"C:\\D13\\lib\\Win32", "C:\\Mine", "C:\\D13\\\\Extra", "D:\\Global"}},
           // values of another type read as empty
           Case{21, "", {"\\Lib7", "C:\\Mine", "\\Extra", "D:\\Global"}},
           // a missing key gives nothing
           Case{23, "", own},
           Case{kCustomPathsOnly, "", own},
       }) {
    TSearchPathSettings settings;
    settings.IncludeApplicationPath = false;
    settings.CompilerChoice = c.choice;
    settings.CustomPaths = "C:\\Mine;;$(DELPHI)\\Extra";
    settings.GlobalPaths = "  ;D:\\Global;";
    TSearchPaths paths = PrepareSearchPaths(settings, false, registry, environment);
    EXPECT_EQ(paths.CompilerRootDir, c.rootDir) << "choice " << c.choice;
    EXPECT_EQ(paths.SearchPathList, c.list) << "choice " << c.choice;
  }
}

// Delphi XE2 and later keep a library per platform and use the IDE's own macros;
// "$(BDSCOMMONDIR)" comes from the IDE's overrides, the environment, or the public documents.
TEST(PrepareSearchPaths, TheApplicationsPlatformAndTheIdesMacros) {
  const std::string key = "Software\\Embarcadero\\BDS\\23.0";
  const int delphi12 = CompilerChoiceOfCaption("Use Delphi 12 search/browse paths");
  ASSERT_EQ(CompilerRegistryKey(delphi12), key);
  TMemoryRegistry registry;
  registry.WriteString(key, "RootDir", "C:\\Studio\\23.0\\");
  registry.WriteString(key + "\\Library", "Browsing Path", "$(BDS)\\source\\rtl");  // shared by both
  for (const char* platform : {"Win32", "Win64"}) {
    registry.WriteString(key + "\\Library\\" + platform, "Search Path",
                         std::string("$(BDSLIB)\\$(Platform)\\release;$(BDSCOMMONDIR)\\Dcp\\$(Platform);") + platform);
  }
  struct Case {
    TLibraryPlatform platform;
    TList environment;
    bool override;
    TList list;
  };
  const std::string lib = "C:\\Studio\\23.0\\lib\\";
  const std::string rtl = "C:\\Studio\\23.0\\source\\rtl";
  for (const Case& c : {
           Case{TLibraryPlatform::Win32, {"PUBLIC=C:\\Users\\Public"}, false,
                {lib + "Win32\\release", "C:\\Users\\Public\\Documents\\Embarcadero\\Studio\\23.0\\Dcp\\Win32", "Win32", rtl}},
           // a Platform variable of the environment (as build shells set) does not win
           Case{TLibraryPlatform::Win64, {"Platform=x64", "BDSCOMMONDIR=D:\\Common", "PUBLIC=C:\\Users\\Public"}, false,
                {lib + "Win64\\release", "D:\\Common\\Dcp\\Win64", "Win64", rtl}},
           // without PUBLIC nothing says where the shared files are
           Case{TLibraryPlatform::Win32, {}, false, {lib + "Win32\\release", "$(BDSCOMMONDIR)\\Dcp\\Win32", "Win32", rtl}},
           // the IDE's overrides win (written once, for this last case)
           Case{TLibraryPlatform::Win64, {"BDSCOMMONDIR=D:\\Common"}, true,
                {lib + "Win64\\release", "E:\\Mine\\Dcp\\Win64", "Win64", rtl}},
       }) {
    if (c.override) registry.WriteString(key + "\\Environment Variables", "BDSCOMMONDIR", "E:\\Mine");
    TSearchPathSettings settings;
    settings.IncludeApplicationPath = false;
    settings.CompilerChoice = delphi12;
    settings.Platform = c.platform;
    TSearchPaths paths = PrepareSearchPaths(settings, false, registry, c.environment);
    EXPECT_EQ(paths.SearchPathList, c.list) << LibraryPlatformName(c.platform);
  }
}

TEST(CompilerChoices, TheLibraryPlatformIsTheExecutables) {
  TTempDir dir;
  auto written = [&](const char* name, std::vector<uint8_t> bytes) {
    WriteFileBytes(dir.File(name), bytes);
    return dir.File(name);
  };
  TPeBuilder pe32;
  pe32.Sections.push_back({".text", std::vector<uint8_t>(0x100, 0xC3)});
  TPeBuilder pe64 = pe32;
  pe64.Machine = kImageFileMachineAmd64;
  pe64.Pe64 = true;
  EXPECT_EQ(LibraryPlatformOf(written("app64.exe", pe64.Build())), TLibraryPlatform::Win64);
  EXPECT_EQ(LibraryPlatformOf(written("app32.exe", pe32.Build())), TLibraryPlatform::Win32);
  EXPECT_EQ(LibraryPlatformOf(written("text.exe", {'M', 'Z', 'x'})), TLibraryPlatform::Win32);
  EXPECT_EQ(LibraryPlatformOf(dir.File("missing.exe")), TLibraryPlatform::Win32);
  EXPECT_EQ(LibraryPlatformOf(""), TLibraryPlatform::Win32);
}

TEST(CompilerChoices, NoSelectionAndUnknownCaptions) {
  ASSERT_EQ(CompilerChoiceCaptions().size(), size_t{kCompilerChoiceCount});
  EXPECT_EQ(CompilerRegistryKey(-1), CompilerRegistryKey(0));
  EXPECT_EQ(CompilerRegistryKey(kCompilerChoiceCount), CompilerRegistryKey(0));
  EXPECT_EQ(CompilerRegistryKey(kCustomPathsOnly), "");
  EXPECT_EQ(CompilerChoiceOfCaption("USE DELPHI 7 SEARCH/BROWSE PATHS"), 21);
  EXPECT_EQ(CompilerChoiceOfCaption("Use Delphi 8 search/browse paths"), -1);
}

// The file the debug information names: under each directory as named (a relative path
// kept), then by its file name alone; an absolute name as it is.
TEST(FindNamedSourceFile, AsNamedThenByItsFileName) {
  TTempDir temp;
  std::string a = temp.Path() + "A", b = temp.Path() + "B", src = Sub(b, "src");
  ASSERT_TRUE(CreateDirectories(a) && CreateDirectories(src));
  for (const std::string& file : {Sub(a, "Defines.inc"), Sub(b, "Defines.inc"), Sub(src, "HotSpot.c"), Sub(a, "Moved.pas")})
    MakeFile(file);
  const TList searchPathList{a, b};
  const std::string sep(1, PathDelimiter());
  struct Case {
    std::string name;
    std::string found;
  };
  for (const Case& c : {
           Case{"Defines.inc", Sub(a, "Defines.inc")},  // the directories in order
           Case{"src" + sep + "HotSpot.c", Sub(src, "HotSpot.c")},
           Case{"HotSpot.c", ""},  // sub-directories are the search list's to name
           Case{"elsewhere" + sep + "Moved.pas", Sub(a, "Moved.pas")},
           Case{Sub(src, "HotSpot.c"), Sub(src, "HotSpot.c")},
           Case{Sub(temp.Path() + "Gone", "Moved.pas"), Sub(a, "Moved.pas")},
           Case{"???", ""},
           Case{"", ""},
       }) {
    EXPECT_EQ(FindNamedSourceFile(c.name, searchPathList), c.found) << c.name;
  }
}

TEST(FindSourceFile, DirectoriesInOrderPasBeforeDpr) {
  TTempDir temp;
  std::string a = temp.Path() + "A", b = temp.Path() + "B";
  ASSERT_TRUE(CreateDirectories(a) && CreateDirectories(b));
  for (const char* name : {"Forms.dpr", "Main.PAS.pas"}) MakeFile(Sub(a, name));
  for (const char* name : {"Forms.pas", "Main.PAS", "Both.pas", "Both.dpr", "System.SysUtils.pas", "readme.txt.pas"})
    MakeFile(Sub(b, name));
  // B is listed with its trailing delimiter, which is not doubled.
  const TList searchPathList{a, temp.Path() + "Missing", IncludeTrailingPathDelimiter(b)};

  struct Case {
    const char* name;
    std::string found;
  };
  for (const Case& c : {
           // both extensions are tried in one directory before the next
           Case{"Forms", Sub(a, "Forms.dpr")},
           Case{"Both", Sub(b, "Both.pas")},
           // a name with either extension is taken as it is
           Case{"Main.PAS", Sub(b, "Main.PAS")},
           Case{"System.SysUtils", Sub(b, "System.SysUtils.pas")},
           Case{"readme.txt", Sub(b, "readme.txt.pas")},
           Case{"Form?", ""},
           Case{"Nowhere", ""},
       }) {
    EXPECT_EQ(FindSourceFile(c.name, searchPathList), c.found) << c.name;
  }
  EXPECT_EQ(FindSourceFile("Forms", {}), "");
}

}  // namespace

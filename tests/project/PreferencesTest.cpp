// The preferences and the window placement as registry values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/Preferences.h"

namespace {

using TNames = std::vector<std::string>;

// A value's name ends in the property it holds: _Checked is "True" or "False", _Value a decimal
// number, _Text a string. The expected list also fixes the order of writing.
TEST(Preferences, AreWrittenInOrderInTheirForms) {
  TMemoryRegistry registry;
  TPreferences preferences;
  preferences.ACShowCallers = true;
  preferences.EDGlobalPaths = " \"C:\\Global\" ";
  TProjectSettings page;
  // The setting is a number, but its caption is stored: 21 is written as "Use Delphi 7
  // search/browse paths".
  page.CBUsePaths = 21;
  page.SEMonitorPort = 8080;
  EXPECT_TRUE(WritePreferences(registry, preferences, page));
  // The key is spelled out here and named by the constant below, so a changed constant fails the
  // test.
  EXPECT_EQ(registry.ValueNames("\\Software\\Morvane\\Tarvix"),
            (TNames{"ACShowCallers_Checked", "ACShowSource_Checked", "ACKeepOnlyOneResult_Checked",
                    "ACAutominimizeWhenProfiling_Checked", "EDGlobalPaths_Text", "CBUsePaths_Text",
                    "EDCustomPaths_Text", "CBIncludeAppPath_Checked", "CBMonitorEnabled_Checked",
                    "SEMonitorPort_Value", "SEMonitorRefresh_Value", "ACShowLineNumbersInSource_Checked",
                    "ACFlameRootAtTop_Checked"}));
  auto value = [&](const char* name) { return registry.ReadString(kTarvixRegistryKey, name).value_or("<none>"); };
  EXPECT_EQ(value("ACShowCallers_Checked"), "True");
  // Not set above, so this is the default of a new TPreferences, as is the "False" below.
  EXPECT_EQ(value("ACShowSource_Checked"), "True");
  EXPECT_EQ(value("ACKeepOnlyOneResult_Checked"), "False");
  EXPECT_EQ(value("EDGlobalPaths_Text"), "\"C:\\Global\"");  // trimmed, but not quoted again
  EXPECT_EQ(value("CBUsePaths_Text"), "Use Delphi 7 search/browse paths");
  EXPECT_EQ(value("EDCustomPaths_Text"), "");
  EXPECT_EQ(value("SEMonitorPort_Value"), "8080");
}

TEST(Preferences, RoundTripAndTouchNothingElseOfThePage) {
  TMemoryRegistry registry;
  // Filled by position: a field added or moved in TPreferences changes what these values stand
  // for.
  TPreferences preferences{true, false, true, true, true, "C:\\Global", true};
  TProjectSettings page;
  page.CBUsePaths = kCustomPathsOnly;
  page.EDCustomPaths = "C:\\Custom";
  // Differs from the default, as the port does, so the comparison below fails if reading skips
  // them.
  page.CBIncludeAppPath = false;
  page.CBMonitorEnabled = true;
  page.SEMonitorPort = 81;
  page.SEMonitorRefresh = 10;
  WritePreferences(registry, preferences, page);

  TPreferences readPreferences;
  TProjectSettings readPage;
  // These two are not among the stored values. They are set before reading to show that
  // ReadPreferences changes only its own fields of the page.
  readPage.FEProcess = "app.exe";
  readPage.SESamplingFrequency = 100;
  ReadPreferences(registry, readPreferences, readPage);
  EXPECT_EQ(readPreferences, preferences);
  // Comparing the whole page catches both a stored field that is not read and another field that
  // is overwritten.
  TProjectSettings expected = page;
  expected.FEProcess = "app.exe";
  expected.SESamplingFrequency = 100;
  EXPECT_EQ(readPage, expected);
}

TEST(Preferences, ValuesMissingOrNotInTheirFormKeepTheSetting) {
  TMemoryRegistry registry;
  // Neither "True" nor "False", so the default stays; the "TRUE" below counts, as case does not
  // matter.
  registry.WriteString(kTarvixRegistryKey, "ACShowSource_Checked", "maybe");
  registry.WriteString(kTarvixRegistryKey, "ACShowCallers_Checked", "TRUE");
  registry.WriteString(kTarvixRegistryKey, "SEMonitorPort_Value", "port");
  registry.WriteString(kTarvixRegistryKey, "SEMonitorRefresh_Value", "60");  // brought into range
  // The value exists but is not a string, and reading treats it as if it were missing.
  registry.WriteOther(kTarvixRegistryKey, "CBIncludeAppPath_Checked");
  registry.WriteString(kTarvixRegistryKey, "CBUsePaths_Text", "USE DELPHI 5 search/browse paths");
  TPreferences preferences;
  TProjectSettings page;
  ReadPreferences(registry, preferences, page);
  EXPECT_TRUE(preferences.ACShowSource);
  EXPECT_TRUE(preferences.ACShowCallers);
  // "port" is no number and leaves the default 880, while 60 is a number out of range and becomes
  // 10.
  EXPECT_EQ(page.SEMonitorPort, 880);
  EXPECT_EQ(page.SEMonitorRefresh, 10);
  EXPECT_TRUE(page.CBIncludeAppPath);
  // The caption was stored partly in capitals and is still found.
  EXPECT_EQ(page.CBUsePaths, 23);

  // A caption no item has selects none.
  registry.WriteString(kTarvixRegistryKey, "CBUsePaths_Text", "Use Delphi 8 search/browse paths");
  ReadPreferences(registry, preferences, page);
  // Unlike the other unusable values, an unknown caption does not keep the setting: the 23 read
  // before is replaced by -1.
  EXPECT_EQ(page.CBUsePaths, -1);
}

// Every call returns an equal placement, so a test can compare what it read with a fresh call. The
// negative positions must survive being written as text.
TWindowPlacement SomePlacement() {
  TWindowPlacement placement;
  placement.Flags = 2;
  placement.ShowCmd = 3;
  placement.PixelsPerInch = 120;
  placement.MinPosition = {-32000, -32000};
  placement.MaxPosition = {-8, -8};
  placement.NormalPosition = {100, 50, 746, 729};
  placement.Visible = false;
  return placement;
}

TEST(WindowPlacement, IsWrittenUnderPlainAndScreenSizedNames) {
  TMemoryRegistry registry;
  EXPECT_TRUE(WriteWindowPlacement(registry, SomePlacement(), {1920, 1080}));
  // Only the two positions are stored a second time under the screen's size; the other values
  // exist once, for all screens.
  EXPECT_EQ(registry.ValueNames(kTarvixRegistryKey),
            (TNames{"FormVersion", "Flags", "ShowCmd", "PixelsPerInch", "MinMaxPos", "MinMaxPos(1920x1080)", "NormPos",
                    "NormPos(1920x1080)", "Visible"}));
  auto value = [&](const char* name) { return registry.ReadString(kTarvixRegistryKey, name).value_or("<none>"); };
  EXPECT_EQ(value("FormVersion"), "0");
  EXPECT_EQ(value("Flags"), "2");
  EXPECT_EQ(value("ShowCmd"), "3");
  EXPECT_EQ(value("PixelsPerInch"), "120");
  // The minimized position comes first, then the maximized one, each as x,y.
  EXPECT_EQ(value("MinMaxPos(1920x1080)"), "-32000,-32000,-8,-8");
  EXPECT_EQ(value("NormPos"), "100,50,746,729");
  EXPECT_EQ(value("NormPos(1920x1080)"), "100,50,746,729");
  EXPECT_EQ(value("Visible"), "False");
  // Compares every field at once, so one that is written but not read back shows up here.
  EXPECT_EQ(ReadWindowPlacement(registry, {1920, 1080}), SomePlacement());
}

TEST(WindowPlacement, ReadsThePositionsOfThisScreenFirst) {
  TMemoryRegistry registry;
  EXPECT_FALSE(ReadWindowPlacement(registry, {1920, 1080}));  // nothing stored: the window keeps its own

  WriteWindowPlacement(registry, SomePlacement(), {1920, 1080});
  TWindowPlacement small = SomePlacement();
  small.NormalPosition = {0, 0, 640, 480};
  // The names sized 1920x1080 are untouched by this second write.
  WriteWindowPlacement(registry, small, {800, 600});  // the plain names now hold these
  struct TCase {
    TScreenSize Screen;
    TPlacementRect Expected;
  };
  // The name with the screen's size is tried first, then the plain one. 1024x768 has no sized
  // name, so it gets the plain value, written last for 800x600.
  const TCase cases[] = {
      {{1920, 1080}, {100, 50, 746, 729}},
      {{800, 600}, {0, 0, 640, 480}},
      {{1024, 768}, {0, 0, 640, 480}},  // never seen: the last screen's
  };
  for (const TCase& c : cases) {
    std::optional<TWindowPlacement> read = ReadWindowPlacement(registry, c.Screen);
    // Ends the test before an empty result is dereferenced.
    ASSERT_TRUE(read);
    EXPECT_EQ(read->NormalPosition, c.Expected) << c.Screen.Width;
  }

  // A sized value not in its form counts as missing; so do other values.
  registry.WriteString(kTarvixRegistryKey, "NormPos(1920x1080)", "100,50,746");
  registry.WriteString(kTarvixRegistryKey, "ShowCmd", "max");
  std::optional<TWindowPlacement> read = ReadWindowPlacement(registry, {1920, 1080});
  ASSERT_TRUE(read);
  // Three numbers are not a rectangle, so the plain NormPos is used, although it was written for
  // another screen.
  EXPECT_EQ(read->NormalPosition, (TPlacementRect{0, 0, 640, 480}));
  // ShowCmd has no sized twin to fall back on, so "max" leaves the default of a new
  // TWindowPlacement.
  EXPECT_EQ(read->ShowCmd, TWindowPlacement{}.ShowCmd);
}

}  // namespace

// Project files: the text written, what a load sets, the conversion of older versions, and
// files that must not be loaded.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "project/ProjectFile.h"
#include "TestSupport.h"

// Failures show settings as the file would hold them.
void PrintTo(const TProjectSettings& settings, std::ostream* out) { *out << "\n" << ProjectFileText(settings); }

namespace {

// A page with every stored value away from its default.
TProjectSettings EveryValueChanged() {
  // Each assignment moves a field off its default, such as the monitor port from 880 to 8080, so a
  // key that the writer or the reader drops shows up as a difference when pages are compared. A
  // new stored setting needs a line here too, or the round trip below would pass without testing
  // it.
  TProjectSettings s;
  s.FEProcess = "C:\\Apps\\My App\\app.exe";
  s.EDCmdLineParameters = "-a \"b c\"";
  s.CBAttachRunning = true;
  s.SESamplingFrequency = 250;
  s.Start = TSampleStart::Delayed;
  s.SESamplingDelay = 12;
  s.Stop = TSampleStop::Limited;
  s.SECollectLength = 45;
  s.CBAutoTerminate = true;
  s.CBUsePaths = 9;
  s.EDCustomPaths = "C:\\Src;D:\\Lib";
  s.CBIncludeAppPath = false;
  s.CBThreading = kMonteCarloGathering;
  s.CBIgnoreSystemCallers = true;
  s.CBIgnoreApplicationIdle = true;
  s.CBRecordStacks = false;
  s.CBRunningOnly = true;
  s.CBProcessCPUUsage = true;
  s.SEProcessCPUUsage = 30;
  s.CBSystemCPUUsage = true;
  s.SESytemCPUUsage = 70;
  s.CBMonitorEnabled = true;
  s.SEMonitorPort = 8080;
  s.SEMonitorRefresh = 4;
  // Both masks must be nonzero, because a stored zero reads back as a whole ticked row and the
  // page would no longer equal its reloaded copy. They also stay within the low 16 bits, the
  // columns that a row keeps.
  s.TarvixAffinity = 0x3;
  s.ApplicationAffinity = 0xF0;
  return s;
}

// The page is taken by value, so the caller's own copy stays as it was and the result is that page
// with the file's values laid over it. No file is opened: "p.txp" is just the name for error
// messages. A refusal leaves as an exception and fails the calling test.
TProjectSettings Loaded(const std::string& text, TProjectSettings into = {}, int* version = nullptr) {
  int read = ReadProjectFile(text, "p.txp", into);
  if (version != nullptr) *version = read;
  return into;
}

// The bytes are taken as they are, so a comparison with ProjectFileText also covers the line
// endings.
std::string Contents(const std::string& fileName) {
  std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  return std::string(bytes.begin(), bytes.end());
}

// The whole text is compared, so key order, spelling and line breaks all count. Each radio group
// is stored as one True or False per button, which is why a default page has True at both
// RBSampleImmediate and RBSampleTillEnd.
TEST(ProjectFile, WritesTheKeysInOrderInTheirForms) {
  TProjectSettings s;
  // Blanks and tabs around the value are cut off when it is written, so the expected line begins
  // directly with C: and ends at .exe.
  s.FEProcess = "  C:\\App\\app.exe\t";
  // This value already begins and ends with a quote, so it is written with one more pair around
  // it. Reading takes an outer pair off again, and without the extra pair the user's own quotes
  // would be lost.
  s.EDCmdLineParameters = "\"quoted\"";
  EXPECT_EQ(ProjectFileText(s),
            "[TMainForm]\r\n"
            "FormVersion=0\r\n"
            "FEProcess_FileName=C:\\App\\app.exe\r\n"
            "RBSampleDelayed_Checked=False\r\n"
            "RBSampleImmediate_Checked=True\r\n"
            "RBSampleLimited_Checked=False\r\n"
            "RBSampleTillEnd_Checked=True\r\n"
            "SECollectLength_Value=10\r\n"
            "SESamplingDelay_Value=0\r\n"
            "SESamplingFrequency_Value=1000\r\n"
            "CBUsePaths_ItemIndex=0\r\n"
            "CBUsePaths_Text=Use Delphi 13 search/browse paths\r\n"
            "CBAutoTerminate_Checked=False\r\n"
            "CBIncludeAppPath_Checked=True\r\n"
            "RBSampleAtApplicationStartup_Checked=False\r\n"
            "CBIgnoreSystemCallers_Checked=False\r\n"
            "CBIgnoreApplicationIdle_Checked=False\r\n"
            "EDCustomPaths_Text=\r\n"
            "EDCmdLineParameters_Text=\"\"quoted\"\"\r\n"
            "CBThreading_ItemIndex=0\r\n"
            "RBStartSamplingonCommand_Checked=False\r\n"
            "CBSystemCPUUsage_Checked=False\r\n"
            "CBProcessCPUUsage_Checked=False\r\n"
            "SEProcessCPUUsage_Value=25\r\n"
            "SESytemCPUUsage_Value=50\r\n"
            "CBMonitorEnabled_Checked=False\r\n"
            "SEMonitorPort_Value=880\r\n"
            "SEMonitorRefresh_Value=2\r\n"
            "CBRecordStacks_Checked=True\r\n"
            "CBRunningOnly_Checked=False\r\n"
            "TarvixAffinity=0\r\n"
            "ApplicationAffinity=0\r\n"
            "Version=8\r\n");
}

// A project attaching to its running program adds its key after the others; unticked again,
// the key stays in that file, saying so, and files that never had it do not get it.
TEST(ProjectFile, TheAttachKeyIsWrittenOnlyOnceTicked) {
  TProjectSettings s;
  const std::string unticked = ProjectFileText(s);
  EXPECT_EQ(unticked.find("CBAttachRunning"), std::string::npos);
  s.CBAttachRunning = true;
  const std::string ticked = ProjectFileText(s);
  // The search text spans three lines to fix the position as well: the key belongs between
  // CBRunningOnly and the affinity masks.
  EXPECT_NE(ticked.find("CBRunningOnly_Checked=False\r\nCBAttachRunning_Checked=True\r\nTarvixAffinity=0\r\n"),
            std::string::npos)
      << ticked;
  s.CBAttachRunning = false;
  // The second argument is the text being saved over. The key is already in it, so the writer
  // updates it to False instead of leaving it out.
  const std::string untickedAgain = ProjectFileText(s, ticked);
  EXPECT_NE(untickedAgain.find("\r\nCBAttachRunning_Checked=False\r\n"), std::string::npos) << untickedAgain;
  // The page loaded into has the box ticked, so a false result shows that the load set the value
  // and did not just leave it.
  EXPECT_FALSE(Loaded(untickedAgain, EveryValueChanged()).CBAttachRunning);
  // Saving over a text without the key gives back the very same text, so an unticked box adds
  // nothing to such a file.
  EXPECT_EQ(ProjectFileText(s, unticked), unticked);
}

TEST(ProjectFile, EveryKeyRoundTrips) {
  int version = 0;
  // The load starts from a default page, so equality requires each changed value to have come out
  // of the text.
  EXPECT_EQ(Loaded(ProjectFileText(EveryValueChanged()), {}, &version), EveryValueChanged());
  EXPECT_EQ(version, kProjectFileVersion);

  // Every button of each group, none included, and the lists without a selection.
  const TSampleStart starts[] = {TSampleStart::None, TSampleStart::Immediate, TSampleStart::AtApplicationStartup,
                                 TSampleStart::Delayed, TSampleStart::OnCommand};
  // Five starts and three stops give 15 pages. They show that the two groups are stored
  // independently, and that a group with no button selected, written as False throughout, does not
  // come back as its default button.
  for (TSampleStart start : starts)
    for (TSampleStop stop : {TSampleStop::None, TSampleStop::TillEnd, TSampleStop::Limited}) {
      TProjectSettings s = EveryValueChanged();
      s.Start = start;
      s.Stop = stop;
      // The lists borrow the loop's None rounds for their own empty state: the compiler list has
      // no selection whenever Start is None, the threading list whenever Stop is None. That way -1
      // is tried alone and together without more loops.
      s.CBUsePaths = start == TSampleStart::None ? -1 : kCustomPathsOnly;
      s.CBThreading = stop == TSampleStop::None ? -1 : 0;
      EXPECT_EQ(Loaded(ProjectFileText(s)), s) << static_cast<int>(start) << static_cast<int>(stop);
    }
}

TEST(ProjectFile, TextsInQuotesReadBackUnchanged) {
  // The texts cover a full pair, mismatched quotes, a lone quote that is first and last character
  // at once, empty pairs, and quotes that close before the end. Taking off a pair on reading must
  // not shorten any of them.
  const char* texts[] = {"\"C:\\My Dir\"", "'-x'", "\"", "'", "\"a'", "''", "\"\"", "\"a\" \"b\"", "a \"b\""};
  for (const char* text : texts) {
    TProjectSettings s;
    // Both free-text settings get the same value, so a difference in how their two keys are quoted
    // would show.
    s.EDCustomPaths = text;
    s.EDCmdLineParameters = text;
    TProjectSettings loaded = Loaded(ProjectFileText(s));
    EXPECT_EQ(loaded.EDCustomPaths, text);
    EXPECT_EQ(loaded.EDCmdLineParameters, text);
  }
}

TEST(ProjectFile, ALongCustomPathIsSavedWholeButReadBackCut) {
  TProjectSettings s;
  // The value is 2046 + 2 = 2048 characters long. The file holds all of them, but a load keeps the
  // first 2047, so the b survives and the c is cut.
  s.EDCustomPaths = std::string(2046, 'a') + "bc";
  std::string text = ProjectFileText(s);
  EXPECT_NE(text.find(s.EDCustomPaths + "\r\n"), std::string::npos);
  EXPECT_EQ(Loaded(text).EDCustomPaths, std::string(2046, 'a') + "b");
}

TEST(ProjectFile, AnOldFileWithoutStoredValuesGetsItsCompilerConvertedAndWholeRows) {
  int version = -1;
  TProjectSettings page;
  // These three start as the opposite of what a load presets when their keys are absent. Values
  // left over from the page would therefore be noticed.
  page.CBRecordStacks = false;
  page.CBRunningOnly = true;
  page.CBAttachRunning = true;
  // Without a Version key the file counts as version 0; FormVersion plays no part in that. Index 0
  // of that version is moved by 19 to today's entry for Delphi 2006. The version variable starts
  // at -1 so that the 0 must come from the load.
  TProjectSettings s = Loaded("[TMainForm]\r\nFormVersion=0\r\nCBUsePaths_ItemIndex=0\r\n", page, &version);
  EXPECT_EQ(version, 0);
  EXPECT_TRUE(s.CBRecordStacks);
  EXPECT_FALSE(s.CBRunningOnly);
  EXPECT_FALSE(s.CBAttachRunning);
  EXPECT_EQ(s.CBUsePaths, 19);
  EXPECT_EQ(s.CompilerText(), "Use Delphi 2006 search/browse paths");
  EXPECT_EQ(s.TarvixAffinity, kAllAffinityColumns);
  EXPECT_EQ(s.ApplicationAffinity, kAllAffinityColumns);
}

TEST(ProjectFile, UntickedRowsAreStoredAsZeroAndReloadTicked) {
  TProjectSettings s = EveryValueChanged();
  // Zero and whole are the same state after a reload: the mask is written as 0 but comes back with
  // all columns ticked. A single column such as 0x20 comes back as it was.
  s.TarvixAffinity = 0;
  s.ApplicationAffinity = 0x20;
  std::string text = ProjectFileText(s);
  EXPECT_NE(text.find("\r\nTarvixAffinity=0\r\n"), std::string::npos);
  TProjectSettings loaded = Loaded(text);
  EXPECT_EQ(loaded.TarvixAffinity, kAllAffinityColumns);
  EXPECT_EQ(loaded.ApplicationAffinity, 0x20u);
}

TEST(ProjectFile, OlderVersionsShiftTheCompilerIndex) {
  struct TCase {
    const char* Keys;
    // The value expected in CBUsePaths after the load, as an index into today's list, with -1 for
    // no selection.
    int Index;
    int Version;
  };
  // The shift depends on the file's version: 19 for 0, then 18, 17, 16, 15, 13, 12 and 12 for
  // versions 1 to 7, and none from 8 on. So index 5 of version 0 and index 12 of version 7 both
  // reach 24, the custom paths entry, while one index further gives 25 and selects nothing. A
  // caption, when present, decides over the index and is not shifted; one that names no entry
  // clears the selection. A version that is no number counts as 0.
  const TCase cases[] = {
      {"CBUsePaths_ItemIndex=5", kCustomPathsOnly, 0},
      {"CBUsePaths_ItemIndex=6", -1, 0},  // beyond the 13 items of then
      {"CBUsePaths_ItemIndex=0\r\nVersion=1", 18, 1},
      {"CBUsePaths_ItemIndex=0\r\nVersion=2", 17, 2},
      {"CBUsePaths_ItemIndex=0\r\nVersion=3", 16, 3},
      {"CBUsePaths_ItemIndex=0\r\nVersion=4", 15, 4},
      {"CBUsePaths_ItemIndex=0\r\nVersion=5", 13, 5},
      {"CBUsePaths_ItemIndex=12\r\nVersion=5", -1, 5},
      {"CBUsePaths_ItemIndex=0\r\nVersion=6", 12, 6},
      {"CBUsePaths_ItemIndex=0\r\nVersion=7", 12, 7},  // Delphi XE4, then the newest
      {"CBUsePaths_ItemIndex=12\r\nVersion=7", kCustomPathsOnly, 7},
      {"CBUsePaths_ItemIndex=3\r\nVersion=8", 3, 8},
      {"CBUsePaths_ItemIndex=3\r\nVersion=9", 3, 9},  // a newer Tarvix's file loads
      {"CBUsePaths_ItemIndex=0\r\nVersion=seven", 19, 0},
      {"CBUsePaths_ItemIndex=-1", -1, 0},  // no selection has nothing to convert
      {"CBUsePaths_ItemIndex=13\r\nVersion=7", -1, 7},
      // The text comes after the index, matched without regard to case; it names an item of
      // today's list, whatever the version.
      {"CBUsePaths_ItemIndex=3\r\nCBUsePaths_Text=use delphi 7 SEARCH/browse paths\r\nVersion=8", 21, 8},
      {"CBUsePaths_ItemIndex=0\r\nCBUsePaths_Text=Use Delphi XE4 search/browse paths\r\nVersion=7", 12, 7},
      {"CBUsePaths_ItemIndex=8\r\nCBUsePaths_Text=Use Delphi 2005 search/browse paths\r\nVersion=5", 20, 5},
      {"CBUsePaths_ItemIndex=3\r\nCBUsePaths_Text=Use Delphi 1\r\nVersion=7", -1, 7},
      {"CBUsePaths_Text=Use Delphi 2005 search/browse paths\r\nVersion=6", 20, 6},
      // Without the key the page keeps its own choice, whatever the version.
      {"Version=7", 0, 7},
      {"SEMonitorPort_Value=81", 0, 0},
  };
  for (const TCase& c : cases) {
    int version = -1;
    // Every row is loaded into a default page, whose index is 0. That is why the two rows without
    // a compiler key expect 0 even though an index 0 in the file would have been converted.
    TProjectSettings s = Loaded(std::string("[TMainForm]\r\n") + c.Keys + "\r\n", {}, &version);
    EXPECT_EQ(s.CBUsePaths, c.Index) << c.Keys;
    EXPECT_EQ(version, c.Version) << c.Keys;
  }
}

TEST(ProjectFile, MissingKeysLeaveTheirValues) {
  TProjectSettings before = EveryValueChanged();
  TProjectSettings after = Loaded("[TMainForm]\r\nSEMonitorPort_Value=9000\r\nVersion=8\r\n", before);
  // The expectation is a copy of the page before the load, changed only where the load may differ,
  // so the comparison also proves that all remaining settings were left alone.
  TProjectSettings expected = before;
  expected.SEMonitorPort = 9000;
  // The stored values are preset, so the rows are whole again; a file from before stacks
  // records them and shows every sample.
  expected.TarvixAffinity = expected.ApplicationAffinity = kAllAffinityColumns;
  expected.CBRecordStacks = true;
  expected.CBRunningOnly = false;
  expected.CBAttachRunning = false;
  EXPECT_EQ(after, expected);
}

TEST(ProjectFile, ValuesSetTheControlsAsTheControlsTakeThem) {
  struct TCase {
    const char* Keys;
    TSampleStart Start;  // from Delayed
    int Threading;       // from Monte-Carlo
    int32_t Frequency;   // from 250
  };
  // Each row states the result for all three settings, so a key that disturbed another control
  // would show. Selecting a button replaces the selected one, while False matters only for the
  // button that is selected. A list index past the end, such as 3, clears the selection and is no
  // error. Numbers are brought into range or rounded: 5000 becomes 1000, and 333.3 in quotes
  // becomes 333.
  const TCase cases[] = {
      {"RBSampleImmediate_Checked=True", TSampleStart::Immediate, 1, 250},
      {"RBSampleDelayed_Checked=False", TSampleStart::None, 1, 250},      // clearing leaves none
      {"RBSampleImmediate_Checked=False", TSampleStart::Delayed, 1, 250},  // another stays
      {"RBSampleDelayed_Checked=false\r\nRBStartSamplingonCommand_Checked=TRUE", TSampleStart::OnCommand, 1, 250},
      {"CBThreading_ItemIndex=2", TSampleStart::Delayed, kAllThreadsGathering, 250},
      {"CBThreading_ItemIndex=3", TSampleStart::Delayed, -1, 250},
      {"SESamplingFrequency_Value=5000", TSampleStart::Delayed, 1, 1000},
      {"SESamplingFrequency_Value=\"333.3\"", TSampleStart::Delayed, 1, 333},
  };
  for (const TCase& c : cases) {
    // The starting page has Delayed, gathering mode 1 and a frequency of 250, the values that a
    // row repeats where its keys change nothing.
    TProjectSettings s = Loaded(std::string("[TMainForm]\r\n") + c.Keys + "\r\nVersion=7\r\n", EveryValueChanged());
    EXPECT_EQ(s.Start, c.Start) << c.Keys;
    EXPECT_EQ(s.CBThreading, c.Threading) << c.Keys;
    EXPECT_EQ(s.SESamplingFrequency, c.Frequency) << c.Keys;
  }
}

// The class and message of what the call raises, "" when it raises nothing.
template <class F>
std::string Refusal(F&& call) {
  // Catching the base class by reference keeps the derived exception intact, so ClassName gives
  // the class that was thrown. An exception outside this hierarchy is not caught and fails the
  // test.
  try {
    call();
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ": " + e.Message();
  }
  return {};
}

std::string RefusalOf(const std::string& text, TProjectSettings& settings) {
  // The settings are captured by reference, so the caller can check afterwards what the refused
  // load did to them.
  return Refusal([&] { ReadProjectFile(text, "p.txp", settings); });
}

TEST(ProjectFile, FilesThatCannotBeTrustedLeaveTheSettingsUntouched) {
  const std::string notAProject = "ENotAProjectFile: \"p.txp\" is not a Tarvix project file: ";
  const std::string damaged = "EDamagedProjectFile: The project file \"p.txp\" is damaged: ";
  // The kind of refusal depends on what is found. Text without the section, or with a section but
  // no known setting, is not a project, and this goes before the check for null bytes: the MZ case
  // holds nulls yet is reported as having no section. That case passes its length of 10, since a
  // plain literal would end at the first null. The value 4294967296 is 2 to the power of 32, one
  // more than a 32-bit mask can hold.
  const std::pair<std::string, std::string> cases[] = {
      {"[Other]\r\nFEProcess_FileName=x\r\n", notAProject + "it has no [TMainForm] section"},
      {"[TMainForm]\r\nLeft=10\r\nTop=20\r\n", notAProject + "its [TMainForm] section holds no setting of a project"},
      {std::string("MZ\x90\0\x03\0\0\0\x04\0", 10), notAProject + "it has no [TMainForm] section"},
      {"", damaged + "it is empty"},
      {" \r\n\r\n", damaged + "it is empty"},
      {"[TMainForm]\r\nFormVersion=0\r\nFEProcess_FileName=a" + std::string(4, '\0'),
       damaged + "it holds null bytes, which no text has"},
      {"[TMainForm]\r\nFormVersion=0\r\nSESampling", damaged + "it ends inside the line \"SESampling\""},
      {"[TMainForm]\r\nRBSampleDelayed_Checked=Yes\r\n",
       damaged + "\"Yes\" is not a valid value of RBSampleDelayed_Checked"},
      {"[TMainForm]\r\nSESamplingFrequency_Value=fast\r\n",
       damaged + "\"fast\" is not a valid value of SESamplingFrequency_Value"},
      {"[TMainForm]\r\nCBThreading_ItemIndex=one\r\n",
       damaged + "\"one\" is not a valid value of CBThreading_ItemIndex"},
      {"[TMainForm]\r\nTarvixAffinity=all\r\n", damaged + "\"all\" is not a valid value of TarvixAffinity"},
      {"[TMainForm]\r\nApplicationAffinity=4294967296\r\n",
       damaged + "\"4294967296\" is not a valid value of ApplicationAffinity"},
      {"[TMainForm]\r\nFormVersion=0\r\nVersion=-1\r\n",
       "EUnknownProjectVersion: The project file \"p.txp\" has the unknown version -1, which no Tarvix writes"},
  };
  for (const auto& [text, refusal] : cases) {
    // A fresh page with changed values is used for each text. Since a load presets some settings,
    // such as whole affinity rows, presets applied before the refusal would make this page differ.
    TProjectSettings settings = EveryValueChanged();
    EXPECT_EQ(RefusalOf(text, settings), refusal) << text;
    EXPECT_EQ(settings, EveryValueChanged()) << text;
  }
}

TEST(ProjectFile, FilesThatLookCutButAreWholeLoad) {
  // A final line counts as cut only when it lies in the project's section and has no equals sign.
  // A key with an empty value is therefore complete, and an unknown key is passed over.
  const char* texts[] = {
      "[TMainForm]\r\nFormVersion=0\r\nVersion=7",  // the last line needs no line break
      "[TMainForm]\r\nFormVersion=0\r\n[Other]\r\nA",     // a cut line of another section
      "[TMainForm]\r\nFormVersion=0\r\nEDCustomPaths_Text=",
      "[TMainForm]\r\nFormVersion=0\r\nNewerKey=1\r\nVersion=9\r\n",  // a newer Tarvix's key
  };
  for (const char* text : texts) {
    TProjectSettings settings;
    EXPECT_EQ(RefusalOf(text, settings), "") << text;
  }
}

TEST(ProjectFile, SavesAndLoadsFiles) {
  TTempDir dir;
  std::string fileName = dir.File("p.txp");
  SaveProjectFile(fileName, EveryValueChanged());
  EXPECT_EQ(Contents(fileName), ProjectFileText(EveryValueChanged()));
  TProjectSettings loaded;
  // The load fills the page through its reference and returns the version read from the file, here
  // the current one.
  EXPECT_EQ(LoadProjectFile(fileName, loaded), kProjectFileVersion);
  EXPECT_EQ(loaded, EveryValueChanged());
}

TEST(ProjectFile, SavingOverAFileKeepsItsOtherKeys) {
  TTempDir dir;
  std::string fileName = dir.File("p.txp");
  // The existing file mixes keys the writer knows with ones it does not, and has a second section
  // behind a blank line, to show where new keys are put.
  WriteFileBytes(fileName,
                 ToBytes("[TMainForm]\r\nLeft=10\r\nSEMonitorPort_Value=99\r\nUser=me\r\n\r\n[Extra]\r\nA=1\r\n"));
  SaveProjectFile(fileName, TProjectSettings{});
  std::string saved = Contents(fileName);
  // A known key is updated where it stands, so the port goes from 99 to 880 between two foreign
  // keys. The keys that were missing follow after the last existing one, starting with
  // FormVersion.
  EXPECT_TRUE(saved.starts_with("[TMainForm]\r\nLeft=10\r\nSEMonitorPort_Value=880\r\nUser=me\r\nFormVersion=0\r\n"))
      << saved;
  // New keys go in before the blank line that ends the section. Placed after it or at the end of
  // the file, they would belong to [Extra] or break the layout.
  EXPECT_NE(saved.find("Version=8\r\n\r\n[Extra]\r\nA=1\r\n"), std::string::npos);
}

// File operations whose final rename, which would replace the target, is refused.
class TTargetNotReplaceable : public TFileOperations {
 public:
  void Rename(const std::string& oldName, const std::string& newName) override {
    // The temporary file is recognised by the ".$" in its name, and other renames go through to
    // the real operation. If saving named its temporary file differently, nothing would be refused
    // here and the test below would report "saved".
    if (oldName.find(".$") != std::string::npos) throw EOSError("Access is denied.", 5);
    TFileOperations::Rename(oldName, newName);
  }
};

TEST(ProjectFile, AFailedSaveKeepsThePreviousFile) {
  TTempDir dir;
  std::string fileName = dir.File("p.txp");
  // The first save uses the real file operations, so that there is a previous file for the failing
  // one to preserve.
  SaveProjectFile(fileName, TProjectSettings{});
  std::string previous = Contents(fileName);
  TTargetNotReplaceable files;
  try {
    SaveProjectFile(fileName, EveryValueChanged(), files);
    // This records a failure without leaving the test, so the checks on the file's contents still
    // run.
    ADD_FAILURE() << "saved";
  } catch (const EProjectWriteError& e) {
    // The message stays general and names the file, while the system's own reason is kept apart in
    // Cause.
    EXPECT_EQ(e.Message(), "Unable to write to " + fileName);
    EXPECT_NE(e.Cause().find("Access is denied."), std::string::npos) << e.Cause();
  }
  EXPECT_EQ(Contents(fileName), previous);

  // A folder under the name is no file to save over.
  CreateDirectories(dir.File("folder.txp"));
  EXPECT_EQ(ErrorOf([&] { SaveProjectFile(dir.File("folder.txp"), TProjectSettings{}); }),
            "Unable to write to " + dir.File("folder.txp"));
}

TEST(ProjectFile, LoadingRefusesMissingAndOversizedFiles) {
  TTempDir dir;
  TProjectSettings settings = EveryValueChanged();
  // The second name is the folder itself: it exists, but is reported like a missing file.
  for (const std::string& missing : {dir.File("none.txp"), dir.Path()})
    EXPECT_EQ(Refusal([&] { LoadProjectFile(missing, settings); }), "EProjectFileNotFound: Couldn't load file!");
  std::string large = dir.File("large.txp");
  // The two lines take 28 bytes, and with 1048576 blanks the file holds 1048604. Its beginning is
  // a valid project, so the size alone is the reason for the refusal.
  WriteFileBytes(large, ToBytes("[TMainForm]\r\nFormVersion=0\r\n" + std::string(kMaxProjectFileLength, ' ')));
  EXPECT_EQ(Refusal([&] { LoadProjectFile(large, settings); }),
            "ENotAProjectFile: \"" + large + "\" is not a Tarvix project file: it holds 1048604 bytes, more than the "
            "1048576 a project file may have");
  // One check at the end covers all the refused loads above, since they shared this page.
  EXPECT_EQ(settings, EveryValueChanged());
}

TEST(ProjectFile, AFileArgumentOpensItsProjectNamesTheApplicationOrShowsResults) {
  TTempDir dir;
  WriteFileBytes(dir.File("with.exe"), ToBytes("MZ"));
  WriteFileBytes(dir.File("with.txp"), ToBytes("[TMainForm]\r\n"));
  WriteFileBytes(dir.File("alone.EXE"), ToBytes("MZ"));
  WriteFileBytes(dir.File("notes.txt"), ToBytes("x"));
  WriteFileBytes(dir.File("run.TXR"), ToBytes("x"));
  using TKind = TFileArgument::TKind;
  // An application with a project of the same name beside it opens that project; without one, the
  // application itself is named. Extensions match in any case, as alone.EXE and run.TXR show. The
  // results file holds just "x", so its content does not decide. Files that do not exist, or have
  // another extension, give an empty argument.
  const std::pair<std::string, TFileArgument> cases[] = {
      {dir.File("with.txp"), {TKind::Project, dir.File("with.txp")}},
      {dir.File("with.exe"), {TKind::Project, dir.File("with.txp")}},
      {dir.File("alone.EXE"), {TKind::Application, dir.File("alone.EXE")}},
      {dir.File("run.TXR"), {TKind::Results, dir.File("run.TXR")}},
      {dir.File("notes.txt"), {}},
      {dir.File("missing.exe"), {}},
      {dir.File("missing.txr"), {}},
  };
  for (const auto& [argument, expected] : cases) EXPECT_EQ(FileArgumentOf(argument), expected) << argument;
}

}  // namespace

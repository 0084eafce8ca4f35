// Which source TDebugInfo chooses for a module, and what the status line says of it.
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/Compressor.h"
#include "debuginfo/DebugInfo.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"
#include "MapJdbgTestSupport.h"
#include "ModuleInfoTestSupport.h"
#include "Td32Builder.h"

namespace {

// The one source a TDebugInfo reads from, as SourceOf works it out. A JDBG or ZJDBG file, a
// "ZJDBG" resource and a "JCLDEBUG" section all count as Jdbg here, so the cases below tell them
// apart by the name of the unit at 0x05 and by the status text.
enum class TSource { None, Map, Jdbg, TD32 };

// Each kind of data names unit System differently, so the unit at 0x05 tells which was read.
std::string SmallMapNaming(const std::string& systemUnit) {
  // A copy, since kSmallMap is shared by the tests.
  std::string map = kSmallMap;
  // The search goes on behind the inserted text, so a new name that itself contains "System" is
  // not found again and the loop ends. With "SysJdbg" a match at 10 is followed by a search from
  // 17. Names such as "System.pas" change along with the unit.
  for (size_t at = map.find("System"); at != std::string::npos; at = map.find("System", at + systemUnit.size()))
    map.replace(at, 6, systemUnit);
  return map;
}

// The unit is renamed in the MAP text before the conversion, so the JDBG data is generated with
// the new name and needs no patching afterwards.
std::vector<uint8_t> JdbgNaming(const std::string& systemUnit) {
  std::string data = JdbgOf(SmallMapNaming(systemUnit), "Demo");
  return {data.begin(), data.end()};
}

// A file to put beside the executable. Its age is relative to the executable's: -6 makes it six
// seconds older, 10 makes it ten seconds newer.
struct TBeside {
  const char* name;
  int secondsAfterExe;
};

// One module and what lies in and around it, with the answers expected from TDebugInfo and from
// DebugInfoStatus.
struct TChoiceCase {
  const char* what;
  std::vector<TBeside> files;  // ".map" holds unit "System", ".jdbg" "SysJdbg", ".zjdbg" "SysZjdb"
  bool zjdbgResource;          // unit "SysEmbd"
  bool jdbgSection;
  TSource source;
  const char* unitAt5;
  // The text starts with a space. It need not name the source that was read: with a stale ZJDBG
  // beside a fresh MAP the MAP is read, but the status reports the old ZJDBG.
  const char* status;
};

// The rows at -5 and -6 seconds fix the age limit from both sides. The others fix the order of
// choice: resource, section, ZJDBG file, JDBG file, MAP. Each puts a lower-ranking source beside
// the expected one, so a changed order shows up as another unit name.
const TChoiceCase kCases[] = {
    {"fresh MAP", {{"Demo.map", -3}}, false, false, TSource::Map, "System", " MAP information found."},
    {"MAP exactly 5 s older", {{"Demo.map", -5}}, false, false, TSource::Map, "System", " MAP information found."},
    {"stale MAP", {{"Demo.map", -6}}, false, false, TSource::None, "???", " MAP file found, but too old."},
    {"stale ZJDBG passed over", {{"Demo.zjdbg", -6}, {"Demo.map", 0}}, false, false, TSource::Map, "System",
     " ZJDBG file found, but too old."},
    {"ZJDBG first", {{"Demo.zjdbg", 0}, {"Demo.jdbg", 0}, {"Demo.map", 0}}, false, false, TSource::Jdbg, "SysZjdb",
     " ZJDBG information found."},
    {"JDBG before MAP", {{"Demo.jdbg", 10}, {"Demo.map", 0}}, false, false, TSource::Jdbg, "SysJdbg",
     " JDBG information found."},
    {"extension in other letter case", {{"DEMO.MAP", 0}}, false, false, TSource::Map, "System",
     " MAP information found."},
    {"embedded ZJDBG before files", {{"Demo.zjdbg", 0}, {"Demo.map", 0}}, true, false, TSource::Jdbg, "SysEmbd",
     " Embedded ZJDBG information found."},
    {"JCLDEBUG section before files", {{"Demo.zjdbg", 0}, {"Demo.map", 0}}, false, true, TSource::Jdbg, "SysSect",
     " Embedded JDBG information found."},
    {"ZJDBG resource before the JCLDEBUG section", {{"Demo.map", 0}}, true, true, TSource::Jdbg, "SysEmbd",
     " Embedded ZJDBG information found."},
    {"nothing", {}, false, false, TSource::None, "???", " No detailed debug information found."},
};

TSource SourceOf(const TDebugInfo& info) {
  // Each flag adds as 0 or 1, so the sum counts the sources in use. It may not exceed 1, and
  // HasInfo must be true exactly when it is 1.
  int flags = info.UsesMap() + info.UsesJdbg() + info.UsesTD32();
  EXPECT_LE(flags, 1);
  EXPECT_EQ(info.HasInfo(), flags == 1);
  return info.UsesMap() ? TSource::Map : info.UsesJdbg() ? TSource::Jdbg : info.UsesTD32() ? TSource::TD32 : TSource::None;
}

TEST(DebugInfoSource, ChoiceTableAndStatus) {
  for (const TChoiceCase& c : kCases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    std::string exe = dir.File("Demo.exe");
    TPeBuilder pe;
    // Long enough for kSmallMap's code offsets, the last of which lies below 0x1010.
    pe.Sections.push_back({".text", std::vector<uint8_t>(0x1100, 0xC3)});
    if (c.zjdbgResource) pe.Resources.push_back({"ZJDBG", ZjdbgOf(JdbgNaming("SysEmbd"))});
    if (c.jdbgSection) pe.Sections.push_back({"JCLDEBUG", JdbgNaming("SysSect"), 0, 0x40000040});
    WriteFileBytes(exe, pe.Build());
    for (const TBeside& file : c.files) {
      // Lower case makes "DEMO.MAP" receive MAP text; otherwise it would fall through to the last
      // branch and be filled with ZJDBG data.
      std::string ext = LowerCase(ExtractFileExt(file.name));
      std::vector<uint8_t> bytes = ext == ".map"    ? std::vector<uint8_t>(kSmallMap, kSmallMap + strlen(kSmallMap))
                                   : ext == ".jdbg" ? JdbgNaming("SysJdbg")
                                                    : ZjdbgOf(JdbgNaming("SysZjdb"));
      // The date is set relative to the executable, which therefore has to be written first.
      WriteDated(dir.File(file.name), bytes, exe, file.secondsAfterExe);
    }

    TDebugInfo info(exe);
    EXPECT_EQ(SourceOf(info), c.source);
    EXPECT_EQ(info.ModuleName(), "Demo.exe");
    EXPECT_EQ(info.FileName(), exe);
    TAddrLocationInfo location;
    info.Locate(0x05, location);
    EXPECT_EQ(location.Unit, c.unitAt5);
    // The status is worked out from the path alone, apart from the TDebugInfo above, so both have
    // to judge the same files.
    EXPECT_EQ(DebugInfoStatus(exe), c.status);
  }
}

// An empty JDBG file holds nothing: the MAP beside it is read, and the status names it.
TEST(DebugInfoSource, AnEmptyJdbgFileCountsAsNone) {
  TTempDir dir;
  std::string exe = dir.File("Demo.exe");
  TPeBuilder pe;
  pe.Sections.push_back({".text", std::vector<uint8_t>(0x1100, 0xC3)});
  WriteFileBytes(exe, pe.Build());
  // Dated like the executable, so that its emptiness and not its age is what rules it out.
  WriteDated(dir.File("Demo.jdbg"), {}, exe, 0);
  WriteDated(dir.File("Demo.map"), std::vector<uint8_t>(kSmallMap, kSmallMap + strlen(kSmallMap)), exe, 0);
  TDebugInfo info(exe);
  EXPECT_EQ(SourceOf(info), TSource::Map);
  EXPECT_EQ(DebugInfoStatus(exe), " JDBG file \"Demo.jdbg\" is empty.");
}

TEST(DebugInfoSource, MissingOrUnreadableModules) {
  TTempDir dir;
  // A missing module has no information; every lookup gives the placeholders.
  TDebugInfo missing(dir.File("Gone.exe"));
  EXPECT_FALSE(missing.HasInfo());
  // Values no lookup would give, so a field that Locate left alone would be noticed.
  TAddrLocationInfo location{"caller's", "x", "x", "x", 7};
  missing.Locate(0x10, location);
  EXPECT_EQ(location, (TAddrLocationInfo{"???", "???", "???", "???", 0}));
  // Without information GetCodeRanges must neither clear the caller's vectors nor append to them.
  std::vector<uint32_t> starts{1}, ends{2};
  missing.GetCodeRanges(starts, ends);
  EXPECT_EQ(starts, std::vector<uint32_t>{1});
  EXPECT_EQ(ends, std::vector<uint32_t>{2});
  EXPECT_EQ(DebugInfoStatus(""), " Select the application to be profiled.");
  EXPECT_EQ(DebugInfoStatus(dir.File("Gone.exe")), " Application file not found.");

  // A file that is not a PE image raises the image's error, in both.
  std::string text = dir.File("Text.exe");
  WriteFileBytes(text, AsBytes("just some text, not an executable"));
  // The first pass goes through the constructor, the second through DebugInfoStatus.
  for (int i = 0; i < 2; ++i) {
    try {
      if (i == 0) {
        TDebugInfo info(text);
      } else {
        DebugInfoStatus(text);
      }
      ADD_FAILURE() << "a text file was read as an executable";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "This is not a PE format");
    }
  }

  // A damaged ZJDBG container raises the decoder's error.
  std::string exe = dir.File("Demo.exe");
  WriteFileBytes(exe, PlainTestPe());
  std::string damaged = "XYZ, an unknown method";
  // The text is scrambled with the start value used for ZJDBG data, so the error comes from the
  // unknown method and not from unscrambled input.
  ScrambleBytes(damaged, kZjdbgScrambleStart);
  WriteDated(dir.File("Demo.zjdbg"), AsBytes(damaged), exe, 0);
  try {
    TDebugInfo info(exe);
    ADD_FAILURE() << "a damaged container was accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "DeCompressString : unknown compression.");
  }
}

TEST(DebugInfoSource, TD32BeatsAFreshMap) {
  REQUIRE_REAL_FIXTURES();
  TTempDir dir;
  std::string exe = dir.File("Project1.exe");
  WriteFileBytes(exe, ReadFileBytes(RealFixturesDir() + "delphi-td32-console/Project1.exe"));
  // This MAP is fresh enough to be chosen by itself, so only the precedence of TD32 can give the
  // result below.
  WriteDated(dir.File("Project1.map"), AsBytes(kSmallMap), exe, 0);
  TDebugInfo info(exe);
  EXPECT_EQ(SourceOf(info), TSource::TD32);
  EXPECT_EQ(DebugInfoStatus(exe), " TD32 information found.");
}

}  // namespace

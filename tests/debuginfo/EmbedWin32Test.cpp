// Embedding into a real Windows program, which must still run afterwards: the "ZJDBG"
// resource through the resource-update functions, and the "JCLDEBUG" section.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/JdbgSection.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/Win32Text.h"
#include "MapJdbgTestSupport.h"
#include "ModuleInfoTestSupport.h"
#include "ProcessRunner.h"

namespace {

// Three minutes, the limit handed to RunProcess for one run.
constexpr DWORD kProcessTimeoutMs = 180000;

// Each test changes its own copy of EchoChild.exe, so the built program stays as it is. The copy
// is called Echo.exe, and the debug files beside it must share that base name.
class EmbedWin32 : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = dir_.File("Echo.exe");
    WriteFileBytes(exe_, ReadFileBytes(FromWide(TestProgramDir()) + "EchoChild.exe"));
  }
  // The program's exit code, 7 when it ran as built.
  DWORD Run() {
    // The quotes keep a path with spaces together as one argument.
    TProcessResult r = RunProcess(L"\"" + ToWide(exe_) + L"\" one", kProcessTimeoutMs);
    EXPECT_TRUE(r.Started && r.Finished);
    return r.ExitCode;
  }
  void WriteZjdbg(const std::string& systemUnit) {
    std::string map = kSmallMap;
    // Only the first "M=System" is replaced, 8 characters of it. The text must occur in the MAP:
    // replace throws when find returns npos.
    map.replace(map.find("M=System"), 8, "M=" + systemUnit);
    WriteFileBytes(dir_.File("Echo.zjdbg"), ZjdbgOf(JdbgWithoutChecksum(map, "Echo")));
  }
  TTempDir dir_;
  std::string exe_;
};

TEST_F(EmbedWin32, ZjdbgTwiceReplacesTheResourceAndTheProgramRuns) {
  std::string reason;
  WriteZjdbg("First");
  ASSERT_TRUE(EmbedZJDBG(exe_, &reason)) << reason;
  // The second container names the unit differently, so the lookup below shows which of the two
  // the resource holds.
  WriteZjdbg("Again");
  ASSERT_TRUE(EmbedZJDBG(exe_, &reason)) << reason;
  // With the file gone, only the resource can supply the information.
  RemoveFile(dir_.File("Echo.zjdbg"));
  EXPECT_EQ(DebugInfoStatus(exe_), " Embedded ZJDBG information found.");
  TAddrLocationInfo location;
  TDebugInfo(exe_).Locate(0x05, location);
  EXPECT_EQ(location.Unit, "Again");
  EXPECT_EQ(Run(), 7u);
}

TEST_F(EmbedWin32, ZjdbgKeepsAppendedDataOrRefuses) {
  std::vector<uint8_t> original = ReadFileBytes(exe_);
  std::vector<uint8_t> appended(0x300, 0x6B);
  original.insert(original.end(), appended.begin(), appended.end());
  WriteFileBytes(exe_, original);
  WriteZjdbg("First");
  std::string reason;
  std::vector<uint8_t> after;
  // Either outcome is accepted, as long as the appended bytes survive or the file is left alone.
  if (EmbedZJDBG(exe_, &reason)) {
    // Left where it was, or moved to the end of the file.
    after = ReadFileBytes(exe_);
    // Where the 0x300 appended bytes began before the embedding.
    size_t start = original.size() - appended.size();
    ASSERT_GE(after.size(), original.size());
    bool inPlace = std::equal(appended.begin(), appended.end(), after.begin() + start);
    bool atTheEnd = std::equal(appended.begin(), appended.end(), after.end() - appended.size());
    EXPECT_TRUE(inPlace || atTheEnd);
  } else {
    // A refusal must leave every byte of the file as it was.
    EXPECT_EQ(ReadFileBytes(exe_), original) << reason;
  }
  EXPECT_EQ(Run(), 7u);
}

TEST_F(EmbedWin32, JdbgSectionAndTheProgramRuns) {
  std::string map = dir_.File("Echo.map");
  WriteFileBytes(map, AsBytes(kSmallMap));
  std::string reason;
  ASSERT_TRUE(InsertJdbgSection(exe_, map, &reason)) << reason;
  // Removed so that the status can only come from the section.
  RemoveFile(map);
  EXPECT_EQ(DebugInfoStatus(exe_), " Embedded JDBG information found.");
  EXPECT_EQ(Run(), 7u);
}

}  // namespace

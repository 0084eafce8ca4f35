// resolve, status, compile-map and ranges over a small MAP, the JDBG compiled from it and
// small executables.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cli/CliApp.h"
#include "codecs/Compressor.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "ModuleInfoTestSupport.h"
#include "TestSupport.h"

namespace {

// Units System [0,40) and SysUtils [40,70); SysUtils' first public starts at 50.
const char* const kMap = R"(
 Start         Length     Name                   Class
 0001:00401000 00000070H .text                   CODE

Detailed map of segments

 0001:00000000 00000040 C=CODE     S=.text    G=(none)   M=System   ACBP=A9
 0001:00000040 00000030 C=CODE     S=.text    G=(none)   M=SysUtils ACBP=A9

  Address             Publics by Name

  Address             Publics by Value

 0001:00000000       System.TObject.Create
 0001:00000010       SystemX.Foo
 0001:00000050       SysUtils.SysUtils

Line numbers for System(System.pas) segment .text

    10 0001:00000004    11 0001:00000010

Line numbers for SysUtils(SysUtils.pas) segment .text

    50 0001:00000048    51 0001:00000050
)";

// What one run leaves behind: the exit code, and standard output and standard error apart, so a
// test can tell a result from an error message.
struct TRun {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool inside the test process through RunCli, with the program name put first as a
// command line has it. Both streams must be collected before the next run, because googletest
// allows one active capture of each stream. The arguments come by value, so the insertion does not
// reach the caller's list.
TRun RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), "tarvix-cli");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int code = RunCli(args);
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {code, out, err};
}

class DebugInfoCommands : public testing::Test {
 protected:
  // googletest builds a new fixture for each test, so every test starts from a newly written MAP
  // and may change its time or remove it without touching the others.
  void SetUp() override {
    map_ = dir_.File("Demo.map");
    // The length counts the characters up to the terminating zero, so that zero is not written to
    // the file.
    WriteFileBytes(map_, {reinterpret_cast<const uint8_t*>(kMap), std::char_traits<char>::length(kMap)});
  }
  TTempDir dir_;
  std::string map_;
};

TEST_F(DebugInfoCommands, ResolveFollowsTheRulesOfEachSource) {
  // MAP: the "Unit." prefix goes, other names stay whole, "???" for no procedure.
  TRun map = RunTool({"resolve", "--map", map_, "0x5", "0x12", "0X44", "52", "0x80"});
  EXPECT_EQ(map.code, kExitSuccess);
  EXPECT_EQ(map.out,
            "00000005\tDemo.exe\tSystem\tTObject.Create\tSystem.pas\t10\n"
            "00000012\tDemo.exe\tSystem\tSystemX.Foo\tSystem.pas\t11\n"
            "00000044\tDemo.exe\tSysUtils\t???\t\t0\n"
            "00000052\tDemo.exe\tSysUtils\tSysUtils\tSysUtils.pas\t51\n"
            "00000080\t???\t???\t???\t???\t0\n");

  // JDBG: names kept whole, empty when unknown; the last unit has no end and the last
  // source-file entry gives no source name.
  ASSERT_EQ(RunTool({"compile-map", map_}).code, kExitSuccess);
  // compile-map has put Demo.jdbg beside the MAP. The module column takes the name given by
  // --module, here in lower case to tell it from the name seen in the MAP rows.
  TRun jdbg = RunTool({"resolve", "--jdbg", dir_.File("Demo.jdbg"), "--module", "demo.dll", "0x5", "0x44", "0x80"});
  EXPECT_EQ(jdbg.code, kExitSuccess);
  EXPECT_EQ(jdbg.out,
            "00000005\tdemo.dll\tSystem\tSystem.TObject.Create\tSystem.pas\t10\n"
            "00000044\tdemo.dll\tSysUtils\t\t\t0\n"
            "00000080\tdemo.dll\tSysUtils\tSysUtils.SysUtils\t\t51\n");
}

TEST_F(DebugInfoCommands, ResolveAModuleThroughItsChosenSource) {
  // A MAP beside the executable, as fresh as it: the MAP rules apply.
  std::string exe = dir_.File("Demo.exe");
  WriteFileBytes(exe, PlainTestPe());
  namespace fs = std::filesystem;
  // SetUp wrote the MAP before the executable existed, so the times are made equal here and the
  // outcome does not depend on how long the steps between took.
  fs::last_write_time(fs::path(map_), fs::last_write_time(fs::path(exe)));
  TRun run = RunTool({"resolve", exe, "0x5", "0x80"});
  EXPECT_EQ(run.code, kExitSuccess);
  EXPECT_EQ(run.out,
            "00000005\tDemo.exe\tSystem\tTObject.Create\tSystem.pas\t10\n"
            "00000080\t???\t???\t???\t???\t0\n");
  EXPECT_EQ(RunTool({"status", exe}).out, " MAP information found.\n");

  // A MAP too old for the executable is not used.
  fs::last_write_time(fs::path(map_), fs::last_write_time(fs::path(exe)) - std::chrono::seconds(6));
  EXPECT_EQ(RunTool({"resolve", exe, "0x5"}).out, "00000005\t???\t???\t???\t???\t0\n");
  EXPECT_EQ(RunTool({"status", exe}).out, " MAP file found, but too old.\n");

  // --td32 insists on TD32 information.
  EXPECT_EQ(RunTool({"resolve", "--td32", exe, "0x5"}).code, kExitFailure);
}

// A debug file beside the program that holds nothing usable is named in the status line
// instead of being reported as information found.
TEST_F(DebugInfoCommands, StatusNamesADebugFileThatHoldsNothing) {
  std::string exe = dir_.File("App.exe");
  WriteFileBytes(exe, PlainTestPe());
  const std::string garbageMap = "garbage\x01\x02 and no segments\r\n";
  // Each case is a file name beside App.exe, its bytes and the exact status line. "JDBG\x01" is
  // five bytes long, which is the count the last message reports.
  const struct {
    const char* file;
    std::string bytes;
    const char* status;
  } cases[] = {
      {"App.map", "", " MAP file \"App.map\" holds no usable information.\n"},
      {"App.map", garbageMap, " MAP file \"App.map\" holds no usable information.\n"},
      {"App.jdbg", "", " JDBG file \"App.jdbg\" is empty.\n"},
      {"App.jdbg", "JDBG\x01",
       " JDBG file \"App.jdbg\" is damaged: it holds 5 bytes, fewer than the 34 of the JDBG header.\n"},
  };
  namespace fs = std::filesystem;
  for (const auto& c : cases) {
    std::string file = dir_.File(c.file);
    WriteFileBytes(file, {reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
    // The debug file gets the executable's time, so that the answer concerns its contents and not
    // its age.
    fs::last_write_time(fs::path(file), fs::last_write_time(fs::path(exe)));
    TRun status = RunTool({"status", exe});
    // A debug file that cannot be used is still an answer to the question asked, so status
    // succeeds.
    EXPECT_EQ(status.code, kExitSuccess) << status.err;
    EXPECT_EQ(status.out, c.status);
    // Removed before the next case, or an App.map left over from the first two could be what
    // status finds in the JDBG cases.
    fs::remove(fs::path(file));
  }
}

// A JDBG file named outright that cannot hold JDBG data is refused, naming it.
TEST_F(DebugInfoCommands, AnEmptyOrCutJdbgFileIsRefusedNamingIt) {
  const struct {
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"", "is empty"},
      {"JDBG\x01", "is damaged: it holds 5 bytes, fewer than the 34 of the JDBG header"},
  };
  std::string jdbg = dir_.File("Cut.jdbg");
  for (const auto& c : cases) {
    WriteFileBytes(jdbg, {reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()});
    // The whole path stands in this message, where the status line gives only the bare file name.
    const std::string message = "JDBG file \"" + jdbg + "\" " + c.problem + "\n";
    // Both commands that read a JDBG file must refuse it in the same words. The offset given to
    // resolve is valid, so it cannot be the cause of the failure.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"ranges", "--jdbg", jdbg},
                                                 std::vector<std::string>{"resolve", "--jdbg", jdbg, "0x10"}}) {
      TRun run = RunTool(args);
      EXPECT_EQ(run.code, kExitFailure) << args[0] << " " << c.problem;
      EXPECT_EQ(run.err, message) << args[0];
      // Nothing may be printed before the refusal, so a script reading the output does not take a
      // partial result for a whole one.
      EXPECT_EQ(run.out, "") << args[0];
    }
  }
}

TEST_F(DebugInfoCommands, ResolveTD32OfARealExecutable) {
  REQUIRE_REAL_FIXTURES();
  std::string exe = RealFixturesDir() + "delphi-td32-console/Project1.exe";
  TRun chosen = RunTool({"resolve", exe, "0x20958"});
  TRun forced = RunTool({"resolve", "--td32", exe, "0x20958"});
  EXPECT_EQ(forced.code, kExitSuccess);
  // The source picked without an option and the one forced by --td32 must give the same row, which
  // shows that the automatic choice for this executable is TD32.
  EXPECT_EQ(forced.out, chosen.out);
  EXPECT_EQ(forced.out, "00020958\tProject1.exe\tProject1\tinitialization\tProject1.dpr\t31\n");
  EXPECT_EQ(RunTool({"status", exe}).out, " TD32 information found.\n");
}

TEST_F(DebugInfoCommands, CompileMapEmbedsAJdbgSection) {
  std::string exe = dir_.File("Demo.exe");
  WriteFileBytes(exe, PlainTestPe());
  TRun embedded = RunTool({"compile-map", map_, "--embed", exe});
  EXPECT_EQ(embedded.code, kExitSuccess);
  EXPECT_EQ(embedded.out, "JDBG compiled and embedded.\n");
  // With the MAP gone from beside Demo.exe, status cannot be reporting it, and the answer has to
  // come from the section inside the executable.
  RemoveFile(map_);
  EXPECT_EQ(RunTool({"status", exe}).out, " Embedded JDBG information found.\n");

  // The MAP is written again so that the failures below come from the executable and not from a
  // missing input. A missing target gives kExitFailure, whereas a missing MAP gives kExitUsage.
  WriteFileBytes(map_, {reinterpret_cast<const uint8_t*>(kMap), std::char_traits<char>::length(kMap)});
  EXPECT_EQ(RunTool({"compile-map", map_, "--embed", dir_.File("Gone.exe")}).code, kExitFailure);
  // Not a PE file: refused, the file unchanged.
  std::string text = dir_.File("Text.exe");
  WriteFileBytes(text, {reinterpret_cast<const uint8_t*>("text"), 4});
  EXPECT_EQ(RunTool({"compile-map", map_, "--embed", text}).code, kExitFailure);
  EXPECT_EQ(FileSize(text), 4);
}

TEST_F(DebugInfoCommands, CompileMapAndRanges) {
  TRun compiled = RunTool({"compile-map", map_});
  EXPECT_EQ(compiled.code, kExitSuccess);
  EXPECT_EQ(compiled.out, dir_.File("Demo.jdbg") + "\n");
  // The header alone takes 34 bytes, so a larger file holds data after it.
  EXPECT_GT(FileSize(dir_.File("Demo.jdbg")), 34);

  // Each row is a start and an exclusive end. SysUtils starts at 40 and is 30 long, so it ends at
  // 70, all in hexadecimal.
  EXPECT_EQ(RunTool({"ranges", "--map", map_}).out, "00000000\t00000040\n00000040\t00000070\n");
  // JDBG: the first unit starts at 0 and the last has no recorded end.
  EXPECT_EQ(RunTool({"ranges", "--jdbg", dir_.File("Demo.jdbg")}).out, "00000000\t00000040\n");
}

TEST_F(DebugInfoCommands, CompileMapZjdbgPacksTheJdbgDataAndLeavesNoJdbgFile) {
  TRun packed = RunTool({"compile-map", map_, "--zjdbg"});
  ASSERT_EQ(packed.code, kExitSuccess);
  EXPECT_EQ(packed.out, dir_.File("Demo.zjdbg") + "\n");
  // This has to be checked before the plain compile-map below, which creates Demo.jdbg for the
  // comparison.
  EXPECT_FALSE(FileExists(dir_.File("Demo.jdbg")));
  std::vector<uint8_t> zjdbg = ReadFileBytes(dir_.File("Demo.zjdbg"));
  ASSERT_EQ(RunTool({"compile-map", map_}).code, kExitSuccess);
  std::vector<uint8_t> jdbg = ReadFileBytes(dir_.File("Demo.jdbg"));
  // Unpacking needs the scramble start that belongs to ZJDBG files. The result must equal the
  // plain JDBG byte for byte, so the two formats differ in packing alone. Both strings are built
  // with explicit lengths, as the data may hold zero bytes.
  std::string unpacked = DeCompressString({reinterpret_cast<const char*>(zjdbg.data()), zjdbg.size()}, kZjdbgScrambleStart);
  EXPECT_EQ(unpacked, std::string(jdbg.begin(), jdbg.end()));
}

// Each command line here must end in kExitUsage rather than kExitFailure. The case with two debug
// files passes the existing MAP for both, so a missing file cannot be the reason. 0x100000000 is 2
// to the power of 32, one more than 32 bits can hold.
TEST_F(DebugInfoCommands, UsageErrors) {
  const std::vector<std::string> cases[] = {
      {"resolve", "--map", map_},                               // no offset
      {"resolve", "--map", map_, "0xZZ"},                       // not hexadecimal
      {"resolve", "--map", map_, "0x100000000"},                // over 32 bits
      {"resolve", "0x10"},                                      // no debug file
      {"resolve", "--map", map_, "--jdbg", map_, "0x10"},       // two debug files
      {"resolve", dir_.File("none.exe"), "0x10"},               // missing module file
      {"resolve", "--td32", "--map", map_, "0x10"},             // --td32 reads a module file
      {"status"},
      {"resolve", "--map", dir_.File("none.map"), "0x10"},      // missing file
      {"ranges"},
      {"compile-map", dir_.File("none.map")},
  };
  // The last argument identifies the case in a failure message, so no entry of the table may be
  // empty.
  for (const auto& args : cases) EXPECT_EQ(RunTool(args).code, kExitUsage) << args.back();
}

}  // namespace

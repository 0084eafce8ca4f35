// The MAP compilation behind the Tools menu and compile-map: what each mode leaves beside the
// MAP and in the executable, and the message it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "codecs/Compressor.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/JdbgSection.h"
#include "debuginfo/MapCompilation.h"
#include "debuginfo/ZjdbgResource.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "MapJdbgTestSupport.h"
#include "ModuleInfoTestSupport.h"

namespace {

// Only the Windows build can update resources (see EmbedZJDBG).
#ifdef _WIN32
constexpr bool kResourcesCanBeUpdated = true;
#else
constexpr bool kResourcesCanBeUpdated = false;
#endif

enum class TExe { None, Plain, NotPe };
enum class TInTheWay { Nothing, OldJdbgFile, JdbgFolder };

struct TCase {
  const char* Name;
  bool Compressed;
  bool Embed;
  TExe Exe;
  TInTheWay InTheWay;
  bool Succeeds;
  const char* Message;
  // What the folder holds afterwards, sorted.
  std::vector<std::string> Files;
  // DebugInfoStatus of Demo.exe afterwards; empty: not asked (not a PE image).
  const char* Status;
};

const char* const kZjdbgEmbedded =
    kResourcesCanBeUpdated ? "ZJDBG compiled and embedded." : "An error occured during compilation/embedding of the ZJDBG.";

const TCase kCases[] = {
    {"Jdbg", false, false, TExe::None, TInTheWay::Nothing, true, "JDBG file generated.",
     {"Demo.jdbg", "Demo.map"}, " Application file not found."},
    {"JdbgReplacesTheOldFile", false, false, TExe::Plain, TInTheWay::OldJdbgFile, true, "JDBG file generated.",
     {"Demo.exe", "Demo.jdbg", "Demo.map"}, " JDBG information found."},
    // Only the packed file remains, also when an old ".jdbg" lay there.
    {"Zjdbg", true, false, TExe::Plain, TInTheWay::OldJdbgFile, true, "ZJDBG file generated.",
     {"Demo.exe", "Demo.map", "Demo.zjdbg"}, " ZJDBG information found."},
    {"ZjdbgNeedsNoExe", true, false, TExe::None, TInTheWay::Nothing, true, "ZJDBG file generated.",
     {"Demo.map", "Demo.zjdbg"}, " Application file not found."},
    {"EmbedJdbg", false, true, TExe::Plain, TInTheWay::Nothing, true, "JDBG compiled and embedded.",
     {"Demo.exe", "Demo.map"}, " Embedded JDBG information found."},
    // The section goes in directly: no ".jdbg" file is made, an old one stays.
    {"EmbedJdbgLeavesFilesAlone", false, true, TExe::Plain, TInTheWay::OldJdbgFile, true,
     "JDBG compiled and embedded.", {"Demo.exe", "Demo.jdbg", "Demo.map"}, " Embedded JDBG information found."},
    {"EmbedZjdbg", true, true, TExe::Plain, TInTheWay::Nothing, kResourcesCanBeUpdated, kZjdbgEmbedded,
     {"Demo.exe", "Demo.map", "Demo.zjdbg"},
     kResourcesCanBeUpdated ? " Embedded ZJDBG information found." : " ZJDBG information found."},
    {"EmbedJdbgWithoutExe", false, true, TExe::None, TInTheWay::Nothing, false, "Couldn't find EXE to embed into...",
     {"Demo.map"}, " Application file not found."},
    {"EmbedZjdbgWithoutExe", true, true, TExe::None, TInTheWay::Nothing, false, "Couldn't find EXE to embed into...",
     {"Demo.map"}, " Application file not found."},
    {"EmbedJdbgRefused", false, true, TExe::NotPe, TInTheWay::Nothing, false,
     "An error occured during compilation/embedding of the JDBG.", {"Demo.exe", "Demo.map"}, ""},
    {"EmbedZjdbgRefused", true, true, TExe::NotPe, TInTheWay::Nothing, false,
     "An error occured during compilation/embedding of the ZJDBG.", {"Demo.exe", "Demo.map", "Demo.zjdbg"}, ""},
    // A ".jdbg" that cannot be deleted stops the modes that write one, before anything is written.
    {"JdbgBlocked", false, false, TExe::Plain, TInTheWay::JdbgFolder, false, "Couldn't recreate Demo.jdbg file!",
     {"Demo.exe", "Demo.jdbg", "Demo.map"}, " MAP information found."},
    {"ZjdbgBlocked", true, false, TExe::None, TInTheWay::JdbgFolder, false, "Couldn't recreate Demo.jdbg file!",
     {"Demo.jdbg", "Demo.map"}, " Application file not found."},
    {"EmbedZjdbgBlocked", true, true, TExe::Plain, TInTheWay::JdbgFolder, false, "Couldn't recreate Demo.jdbg file!",
     {"Demo.exe", "Demo.jdbg", "Demo.map"}, " MAP information found."},
};

std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(std::span<const uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// The JDBG data the mode put where it belongs.
std::string DataWritten(const TTempDir& dir, const TCase& c) {
  std::string exe = dir.File("Demo.exe");
  if (c.Embed && c.Compressed) return Text(LoadEmbeddedZJDBG(exe)->Bytes());
  if (c.Embed) return Text(LoadEmbeddedJDBG(exe)->Bytes());
  if (c.Compressed) return DeCompressString(Text(ReadFileBytes(dir.File("Demo.zjdbg"))), kZjdbgScrambleStart);
  return Text(ReadFileBytes(dir.File("Demo.jdbg")));
}

class MapCompilation : public testing::TestWithParam<TCase> {};

TEST_P(MapCompilation, LeavesItsFilesAndSaysSo) {
  const TCase& c = GetParam();
  TTempDir dir;
  std::string map = dir.File("Demo.map");
  std::string exe = dir.File("Demo.exe");
  std::vector<uint8_t> exeBytes = c.Exe == TExe::NotPe ? ToBytes("text") : PlainTestPe();
  if (c.Exe != TExe::None) WriteFileBytes(exe, exeBytes);
  WriteFileBytes(map, AsBytes(kSmallMap));
  if (c.InTheWay == TInTheWay::OldJdbgFile) WriteFileBytes(dir.File("Demo.jdbg"), ToBytes("old"));
  if (c.InTheWay == TInTheWay::JdbgFolder) {
    ASSERT_TRUE(CreateDirectories(dir.File("Demo.jdbg")));
  }

  TMapCompilationResult result = CompileMapFile(map, c.Compressed, c.Embed);
  EXPECT_EQ(result.Succeeded, c.Succeeds);
  EXPECT_EQ(result.Message, c.Message);
  EXPECT_EQ(FolderContents(dir.Path()), c.Files);
  if (*c.Status != '\0') {
    EXPECT_EQ(DebugInfoStatus(exe), c.Status);
  }
  if (c.Succeeds) {
    // The section is embedded without its checksum, the files carry theirs.
    std::string expected =
        c.Embed && !c.Compressed ? Text(JdbgWithoutChecksum(kSmallMap, "Demo")) : JdbgOf(kSmallMap, "Demo");
    EXPECT_EQ(DataWritten(dir, c), expected);
  } else if (c.Exe != TExe::None) {
    EXPECT_EQ(ReadFileBytes(exe), exeBytes) << "a refused compilation changed the executable";
  }
  if (c.InTheWay == TInTheWay::JdbgFolder) {
    EXPECT_TRUE(DirectoryExists(dir.File("Demo.jdbg")));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MapCompilation, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

// The console tool names its executable, which need not sit beside the MAP: the packed file
// goes beside the executable, where the resource is taken from.
TEST(MapCompilationElsewhere, EmbedsIntoTheNamedExecutable) {
  TTempDir mapDir;
  TTempDir exeDir;
  std::string map = mapDir.File("Demo.map");
  std::string exe = exeDir.File("Other.exe");
  WriteFileBytes(map, AsBytes(kSmallMap));
  WriteFileBytes(exe, PlainTestPe());

  TMapCompilationResult jdbg = CompileMapFile(map, false, true, exe);
  EXPECT_TRUE(jdbg.Succeeded) << jdbg.Reason;
  EXPECT_EQ(DebugInfoStatus(exe), " Embedded JDBG information found.");

  TMapCompilationResult zjdbg = CompileMapFile(map, true, true, exe);
  EXPECT_EQ(zjdbg.Succeeded, kResourcesCanBeUpdated) << zjdbg.Reason;
  EXPECT_EQ(FolderContents(mapDir.Path()), std::vector<std::string>{"Demo.map"});
  EXPECT_EQ(DeCompressString(Text(ReadFileBytes(exeDir.File("Other.zjdbg"))), kZjdbgScrambleStart),
            JdbgOf(kSmallMap, "Demo"));
}

}  // namespace

// The Tools menu's MAP commands on a copy of the demo and its MAP, the file dialog answered
// by the test and the messages recorded.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "RecordedMessages.h"
#include "TestSupport.h"
#include "WindowTests.h"
#include "debuginfo/DebugInfo.h"
#include "foundation/FileSystem.h"
#include "foundation/Messages.h"
#include "foundation/Streams.h"
#include "foundation/Win32Text.h"
#include "ui/FileDialogs.h"
#include "ui/MapCommands.h"

namespace {

// Answers the open dialog with the files queued, a cancel when none is left.
class TAnsweringDialogs : public TFileDialogs {
 public:
  // Used from the front, one for each Open, so a test queues them in the order the dialogs appear.
  std::deque<std::string> Answers;
  std::vector<TFileDialogRequest> Requests;
  std::optional<std::string> Open(HWND, const TFileDialogRequest& request) override {
    // Recorded before the answer is looked up, so a cancelled dialog leaves its request behind
    // too.
    Requests.push_back(request);
    if (Answers.empty()) return std::nullopt;
    std::string answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::optional<std::string> Save(HWND, const TFileDialogRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(HWND, const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// Sorted because a directory iterator promises no order; the lists compared with the result must
// be in the same byte order, where "Demo.jdbg" comes before "Demo.map".
std::vector<std::string> FolderContents(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One run of the command: the two flags and the picked MAP go in, the rest is what must be seen
// afterwards.
struct TCommandCase {
  const char* Name;
  bool Compressed;
  bool Embed;
  // The MAP the user picks; "Lone.map" has no executable beside it.
  const char* Answer;
  // Chooses which list must hold Message, the informations or the errors; the other must stay
  // empty.
  bool Succeeds;
  const char* Message;
  // The whole folder after the command, sorted, so a leftover or missing file fails the case.
  std::vector<std::string> Files;
  // DebugInfoStatus of the demo afterwards.
  const char* Status;
  // The demo carries a certificate table, which an embedding would void.
  bool Signed = false;
};

// Embedding as ZJDBG leaves Demo.zjdbg in the folder, even when the embedding is refused, and the
// status then reports that file. Embedding as JDBG leaves no Demo.jdbg, so after a refusal the
// status falls back to the MAP.
const TCommandCase kCommands[] = {
    {"CompileToZjdbg", true, false, "Demo.map", true, "ZJDBG file generated.",
     {"Demo.exe", "Demo.map", "Demo.zjdbg", "Lone.map"}, " ZJDBG information found."},
    {"CompileEmbedAsZjdbg", true, true, "Demo.map", true, "ZJDBG compiled and embedded.",
     {"Demo.exe", "Demo.map", "Demo.zjdbg", "Lone.map"}, " Embedded ZJDBG information found."},
    {"CompileToJdbg", false, false, "Demo.map", true, "JDBG file generated.",
     {"Demo.exe", "Demo.jdbg", "Demo.map", "Lone.map"}, " JDBG information found."},
    {"CompileEmbedAsJdbg", false, true, "Demo.map", true, "JDBG compiled and embedded.",
     {"Demo.exe", "Demo.map", "Lone.map"}, " Embedded JDBG information found."},
    // The executable is the chosen MAP's, not the application's.
    {"EmbedNeedsTheMapsOwnExe", true, true, "Lone.map", false, "Couldn't find EXE to embed into...",
     {"Demo.exe", "Demo.map", "Lone.map"}, " MAP information found."},
    {"EmbedJdbgRefusedForASignedExe", false, true, "Demo.map", false,
     "An error occured during compilation/embedding of the JDBG.", {"Demo.exe", "Demo.map", "Lone.map"},
     " MAP information found.", true},
    {"EmbedZjdbgRefusedForASignedExe", true, true, "Demo.map", false,
     "An error occured during compilation/embedding of the ZJDBG.", {"Demo.exe", "Demo.map", "Demo.zjdbg", "Lone.map"},
     " ZJDBG information found.", true},
};

// Points the image's certificate directory at a few bytes added to its end, as signing does.
std::vector<uint8_t> Signed(std::vector<uint8_t> image) {
  // Little-endian, as PE fields are stored; at() throws on an image too short for the read.
  auto read32 = [&](size_t at) {
    return uint32_t{image.at(at)} | uint32_t{image.at(at + 1)} << 8 | uint32_t{image.at(at + 2)} << 16 |
           uint32_t{image.at(at + 3)} << 24;
  };
  auto write32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) image.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
  };
  // The field at 0x3C gives the offset of the PE signature. The signature takes 4 bytes and the
  // file header 20, so a signature at 0x100 puts the optional header at 0x118.
  size_t optionalHeader = read32(0x3C) + 24;
  bool pe32Plus = (image.at(optionalHeader) | image.at(optionalHeader + 1) << 8) == 0x20B;
  // The data directories start 96 bytes into a PE32 optional header and 112 into a PE32+ one. The
  // certificate table is entry 4 of 8 bytes each, hence offset 128 or 144.
  size_t certificates = optionalHeader + (pe32Plus ? 112 : 96) + 4 * 8;
  // This directory holds a file offset, not an RVA. The size before the resize below is where the
  // added bytes will start, so it must be taken first.
  write32(certificates, static_cast<uint32_t>(image.size()));
  write32(certificates + 4, 8);
  image.resize(image.size() + 8);
  return image;
}

class MapCommandsOnTheDemo : public testing::Test {
 protected:
  // Works on copies, as embedding rewrites the executable. Lone.map has the same content as
  // Demo.map, so only the executable missing beside it sets the two apart.
  void SetUp() override {
    exe_ = dir_.File("Demo.exe");
    map_ = dir_.File("Demo.map");
    std::vector<uint8_t> map = ReadFileBytes(TestProgramFolder() + "Demo.map");
    demo_ = ReadFileBytes(TestProgramFolder() + "Demo.exe");
    WriteFileBytes(exe_, demo_);
    WriteFileBytes(map_, map);
    WriteFileBytes(dir_.File("Lone.map"), map);
  }
  TTempDir dir_;
  std::string exe_;
  std::string map_;
  std::vector<uint8_t> demo_;
  TAnsweringDialogs dialogs_;
  TRecordedMessages messages_;
};

class MapCommands : public MapCommandsOnTheDemo, public testing::WithParamInterface<TCommandCase> {};

TEST_P(MapCommands, CompilesTheChosenMapAndSaysSo) {
  const TCommandCase& c = GetParam();
  if (c.Signed) WriteFileBytes(exe_, Signed(demo_));
  // Read after the signing, so a refused embedding is compared with the signed image.
  std::vector<uint8_t> before = ReadFileBytes(exe_);
  dialogs_.Answers = {dir_.File(c.Answer)};
  // True for the failing cases as well: the result tells that a file was picked, not that the
  // compilation worked.
  EXPECT_TRUE(CompileMapCommand(nullptr, dialogs_, exe_, c.Compressed, c.Embed));
  EXPECT_EQ(c.Succeeds ? messages_.Informations : messages_.Errors, std::vector<std::string>{c.Message});
  EXPECT_TRUE((c.Succeeds ? messages_.Errors : messages_.Informations).empty());
  EXPECT_EQ(FolderContents(dir_.Path()), c.Files);
  EXPECT_EQ(DebugInfoStatus(exe_), c.Status);
  if (!c.Embed || !c.Succeeds) {
    EXPECT_EQ(ReadFileBytes(exe_), before) << "only embedding changes the executable";
  }
}

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tools, MapCommands, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<TCommandCase>& info) { return std::string(info.param.Name); });

// The dialog proposes the application's MAP in its folder, nothing when there is none; a
// cancel does nothing at all.
TEST_F(MapCommandsOnTheDemo, CancelledDialogDoesNothing) {
  std::vector<std::string> files = FolderContents(dir_.Path());
  // With no answers queued each dialog is cancelled. The three calls cover an application with its
  // MAP, one without, and no application at all.
  EXPECT_FALSE(CompileMapCommand(nullptr, dialogs_, exe_, true, true));
  EXPECT_FALSE(CompileMapCommand(nullptr, dialogs_, dir_.File("Other.exe"), false, false));
  EXPECT_FALSE(CompileMapCommand(nullptr, dialogs_, "", false, true));
  // Fatal, since the indexing below needs all three requests.
  ASSERT_EQ(dialogs_.Requests.size(), 3u);
  for (const TFileDialogRequest& request : dialogs_.Requests) {
    EXPECT_EQ(request.Title, "Select MAP file to convert to Z/JDBG");
    EXPECT_EQ(request.Filter, "MAP files (*.map)|*.map|All files (*.*)|*.*");
  }
  EXPECT_EQ(dialogs_.Requests[0].FileName, map_);
  EXPECT_EQ(dialogs_.Requests[0].InitialDir, dir_.Path());
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(dialogs_.Requests[i].FileName, "");
    EXPECT_EQ(dialogs_.Requests[i].InitialDir, "");
  }
  EXPECT_TRUE(messages_.Errors.empty());
  EXPECT_TRUE(messages_.Informations.empty());
  EXPECT_EQ(FolderContents(dir_.Path()), files);
}

}  // namespace

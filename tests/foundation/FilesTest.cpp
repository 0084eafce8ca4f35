/*
 * Exercises file name splitting, whole-file and stream access, name searches, file mappings and
 * the assertion macros against real files. The tests that touch the disk work in a temporary
 * folder of their own, so none depends on what another left behind. Failures are checked through
 * the exception's text as well as its type.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/Exceptions.h"
#include "foundation/FileMapping.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"

namespace {

TEST(FileNames, PartsOfWindowsAndPosixNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* file;
    const char* ext;
    const char* jdbg;
  };
  // A dot starts an extension only after the last separator: "dir.d/noext" has none, so the new
  // extension is appended. A drive colon ends the path just as a slash does.
  for (const Case& c : {
           Case{"C:\\app\\Project1.exe", "C:\\app\\", "Project1.exe", ".exe", "C:\\app\\Project1.jdbg"},
           Case{"/tmp/x/run.map", "/tmp/x/", "run.map", ".map", "/tmp/x/run.jdbg"},
           Case{"noext", "", "noext", "", "noext.jdbg"},
           Case{"dir.d/noext", "dir.d/", "noext", "", "dir.d/noext.jdbg"},
           Case{"C:name.txt", "C:", "name.txt", ".txt", "C:name.jdbg"},
       }) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ChangeFileExt(c.name, ".jdbg"), c.jdbg) << c.name;
  }
}

TEST(Files, StreamRoundTripRenameAndDelete) {
  TTempDir dir;
  std::string a = dir.File("a.bin"), b = dir.File("b.bin");
  {
    // The inner block closes the stream before the file is measured and renamed; an open handle
    // could make Windows refuse the rename.
    TFileStream out(a, TFileMode::Create);
    out.WriteBuffer("0123456789", 10);
    out.Flush();
  }
  WriteFileBytes(b, std::vector<uint8_t>{1, 2});
  EXPECT_EQ(FileSize(a), 10);
  ASSERT_TRUE(RenameFile(a, b));  // replaces the existing target
  EXPECT_FALSE(FileExists(a));
  std::vector<uint8_t> bytes = ReadFileBytes(b);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  EXPECT_GT(FileAgeSeconds(b), 0);
  EXPECT_TRUE(RemoveFile(b));
  EXPECT_FALSE(FileExists(b));
  // Removing a file that is already gone reports false instead of throwing.
  EXPECT_FALSE(RemoveFile(b));
}

TEST(Files, OpenErrorsNameTheFile) {
  TTempDir dir;
  std::string missing = dir.File("missing.txr");
  try {
    TFileStream in(missing, TFileMode::OpenRead);
    FAIL() << "opened a missing file";
  } catch (const EOSError& e) {
    // Finding the text at position 0 makes this a prefix test; the system's own reason follows and
    // differs between platforms and languages.
    EXPECT_EQ(e.Message().rfind("Cannot open file \"" + missing + "\". ", 0), 0u) << e.Message();
  }
}

TEST(Files, SiblingFoundWhateverTheCaseOfItsExtension) {
  TTempDir dir;
  WriteFileBytes(dir.File("Project1.JDBG"), std::vector<uint8_t>{0});
  std::string found = FindSiblingWithExtension(dir.File("Project1.exe"), ".jdbg");
  // The result may carry the case asked for or the case on disk, depending on the file system, so
  // the comparison ignores case.
  EXPECT_TRUE(SameText(found, dir.File("Project1.jdbg"))) << found;
  EXPECT_EQ(FindSiblingWithExtension(dir.File("Project1.exe"), ".map"), "");
}

// Two runs in one second make up the same results name: the second gets a counter.
TEST(Files, UnusedFileNameCountsPastTakenNames) {
  TTempDir dir;
  const std::string name = dir.File("App.exe_2026.12.15_04.05.06.txr");
  EXPECT_EQ(UnusedFileName(name), name);
  WriteFileBytes(name, std::vector<uint8_t>{1});
  // The counter starts at 2 and goes before the last dot only; the dots inside the date stay
  // untouched.
  EXPECT_EQ(UnusedFileName(name), dir.File("App.exe_2026.12.15_04.05.06_2.txr"));
  WriteFileBytes(dir.File("App.exe_2026.12.15_04.05.06_2.txr"), std::vector<uint8_t>{2});
  EXPECT_EQ(UnusedFileName(name), dir.File("App.exe_2026.12.15_04.05.06_3.txr"));
  WriteFileBytes(dir.File("plain"), std::vector<uint8_t>{3});
  EXPECT_EQ(UnusedFileName(dir.File("plain")), dir.File("plain_2"));
}

TEST(FileMapping, MapsBytesAndRefusesEmptyOrMissingFiles) {
  TTempDir dir;
  WriteFileBytes(dir.File("text.map"), std::vector<uint8_t>{'M', 'A', 'P'});
  {
    TFileMapping mapping(dir.File("text.map"));
    ASSERT_EQ(mapping.Size(), 3u);
    EXPECT_EQ(mapping.Data()[2], 'P');
  }
  // An empty file exists and can be opened, but Windows cannot map zero bytes, so the error comes
  // from the mapping step.
  WriteFileBytes(dir.File("empty.map"), {});
  try {
    TFileMapping mapping(dir.File("empty.map"));
    FAIL() << "mapped an empty file";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message().rfind("Failed to create FileMapping\nWin32: ", 0), 0u) << e.Message();
  }
  EXPECT_THROW(TFileMapping(dir.File("none.map")), EOSError);
}

TEST(Assertions, CarryUnitAndLine) {
  try {
    TARVIX_ASSERT(1 + 1 == 3);
    FAIL();
  } catch (const EAssertionFailed& e) {
    // The assertion stands three lines above this one, so adding or removing a line between them
    // breaks the expected number.
    EXPECT_EQ(e.Message(), "Assertion failure (FilesTest, line " + std::to_string(__LINE__ - 3) + ")");
  }
  try {
    TARVIX_ASSERT_MSG(false, "Profiler cannot be restarted");
    FAIL();
  } catch (const EAssertionFailed& e) {
    // The custom text replaces "Assertion failure", while the unit and line still follow in
    // brackets.
    EXPECT_EQ(e.Message().rfind("Profiler cannot be restarted (FilesTest, line ", 0), 0u);
  }
}

}  // namespace

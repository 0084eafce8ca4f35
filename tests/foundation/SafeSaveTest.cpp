#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/SafeSave.h"
#include "TestSupport.h"

namespace {

std::string Contents(const std::string& fileName) {
  if (!FileExists(fileName)) return "<missing>";
  std::vector<uint8_t> bytes = ReadFileBytes(fileName);
  return std::string(bytes.begin(), bytes.end());
}

void Save(const std::string& fileName, std::string_view text, TFileOperations& files = DefaultFileOperations()) {
  SafeSaveFile(fileName, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), files);
}

TEST(BackupFileName, ReplacesAThreeCharacterExtensionOrAppends) {
  const std::pair<const char*, const char*> cases[] = {
      {"run.txr", "run.bak"},        {"dir/run.txr", "dir/run.bak"}, {"ab", "ab.bak"},
      {"run.tx", "run.tx.bak"},      {"run.txrs", "run.txrs.bak"},   {"x.b.c", "x.bak"},
      {".txr", ".bak"},              {"abc", "abc.bak"},             {"r.\xC3\xA9" "12", "r.bak"},
      {"a.\xF0\x9F\x98\x80" "1", "a.bak"},  // a character outside the BMP counts as two
  };
  for (auto [name, backup] : cases) EXPECT_EQ(BackupFileName(name), backup) << name;
}

TEST(SafeSave, KeepsThePreviousFileAsTheBackup) {
  TTempDir dir;
  std::string target = dir.File("run.txr");
  Save(target, "first");
  EXPECT_EQ(Contents(target), "first");
  EXPECT_FALSE(FileExists(dir.File("run.bak")));
  Save(target, "second");
  Save(target, "third");
  EXPECT_EQ(Contents(target), "third");
  EXPECT_EQ(Contents(dir.File("run.bak")), "second");
  EXPECT_FALSE(FileExists(target + ".$0"));
  Save(dir.File("ab"), "1");
  Save(dir.File("ab"), "2");
  EXPECT_EQ(Contents(dir.File("ab.bak")), "1");
}

TEST(SafeSave, TemporaryNameSkipsNamesInUse) {
  TTempDir dir;
  std::string target = dir.File("run.txr");
  WriteFileBytes(target + ".$0", ToBytes("stale"));
  CreateDirectories(target + ".$1");
  EXPECT_EQ(TemporaryFileName(target, DefaultFileOperations()), target + ".$2");
  Save(target, "new");
  EXPECT_EQ(Contents(target), "new");
  EXPECT_EQ(Contents(target + ".$0"), "stale");
}

// File operations that go wrong on request: the operation numbered FailAt completes, then the
// program "dies" (an exception) and every later operation fails as well, so the disk shows
// exactly what a crash at that point leaves behind.
class TCrashingFileOperations : public TFileOperations {
 public:
  explicit TCrashingFileOperations(int failAt) : failAt_(failAt) {}

  int Operations = 0;

  std::unique_ptr<TStream> Create(const std::string& fileName) override {
    Step();
    auto file = std::make_unique<TCrashingStream>(*this, TFileOperations::Create(fileName));
    After();
    return file;
  }
  void Flush(TStream& file) override {
    Step();
    TFileOperations::Flush(*static_cast<TCrashingStream&>(file).Inner);
    After();
  }
  bool Remove(const std::string& fileName) override {
    Step();
    bool done = TFileOperations::Remove(fileName);
    After();
    return done;
  }
  bool Rename(const std::string& oldName, const std::string& newName) override {
    Step();
    bool done = TFileOperations::Rename(oldName, newName);
    After();
    return done;
  }

 private:
  struct TCrashingStream : TStream {
    TCrashingStream(TCrashingFileOperations& owner, std::unique_ptr<TStream> inner)
        : Owner(owner), Inner(std::move(inner)) {}
    size_t Read(void* buffer, size_t count) override { return Inner->Read(buffer, count); }
    size_t Write(const void* buffer, size_t count) override {
      Owner.Step();
      size_t done = Inner->Write(buffer, count);
      Owner.After();
      return done;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return Inner->Seek(offset, origin); }
    TCrashingFileOperations& Owner;
    std::unique_ptr<TStream> Inner;
  };

  void Step() {
    if (crashed_) throw Exception("after the crash");
    ++Operations;
  }
  void After() {
    if (Operations == failAt_) {
      crashed_ = true;
      throw Exception("crash");
    }
  }

  int failAt_;
  bool crashed_ = false;
};

// A crash after any write, flush, removal or rename leaves the previous contents under the
// target name or under the backup name, and the target, when present, is never a partial file.
TEST(SafeSave, CrashAfterAnyStepKeepsThePreviousContents) {
  for (bool withOldBackup : {false, true}) {
    int total = 0;
    for (int failAt = 1;; ++failAt) {
      TTempDir dir;
      std::string target = dir.File("run.txr");
      std::string backup = dir.File("run.bak");
      Save(target, "previous");
      if (withOldBackup) WriteFileBytes(backup, ToBytes("older"));
      TCrashingFileOperations files(failAt);
      bool crashed = !ErrorOf([&] { Save(target, "the new contents", files); }).empty();
      if (!crashed) {
        total = failAt - 1;
        EXPECT_EQ(Contents(target), "the new contents");
        EXPECT_EQ(Contents(backup), "previous");
        break;
      }
      SCOPED_TRACE("crash after operation " + std::to_string(failAt));
      EXPECT_TRUE(Contents(target) == "previous" || Contents(backup) == "previous");
      EXPECT_TRUE(Contents(target) == "previous" || Contents(target) == "<missing>" ||
                  Contents(target) == "the new contents");
      // Afterwards an ordinary save still works.
      Save(target, "later");
      EXPECT_EQ(Contents(target), "later");
    }
    // Create, write, flush, (removal of the old backup), move to the backup, final rename.
    EXPECT_EQ(total, withOldBackup ? 6 : 5);
  }
}

// File operations whose renames can be refused.
class TRefusingFileOperations : public TFileOperations {
 public:
  std::string RefusedSource;
  bool Rename(const std::string& oldName, const std::string& newName) override {
    if (oldName.find(RefusedSource) != std::string::npos) return false;
    return TFileOperations::Rename(oldName, newName);
  }
};

TEST(SafeSave, RefusedRenamesKeepThePreviousFileUnderItsName) {
  for (const char* refused : {"run.txr.$", "run.txr"}) {
    TTempDir dir;
    std::string target = dir.File("run.txr");
    Save(target, "previous");
    TRefusingFileOperations files;
    files.RefusedSource = refused;
    EXPECT_EQ(ErrorOf([&] { Save(target, "new", files); }), "Unable to save to file \"" + target + "\"") << refused;
    EXPECT_EQ(Contents(target), "previous") << refused;
    EXPECT_EQ(Contents(target + ".$0"), "new") << "the new data stays under the temporary name";
  }
}

TEST(SafeSave, FailedWriteRemovesTheTemporaryFile) {
  TTempDir dir;
  std::string target = dir.File("run.txr");
  Save(target, "previous");
  struct TFailingWrites : TFileOperations {
    std::unique_ptr<TStream> Create(const std::string& fileName) override {
      TFileOperations::Create(fileName);
      return std::make_unique<TReadOnlyMemoryStream>(std::span<const uint8_t>());  // writes nothing
    }
  } files;
  EXPECT_THROW(Save(target, "new", files), EWriteError);
  EXPECT_EQ(Contents(target), "previous");
  EXPECT_FALSE(FileExists(target + ".$0"));
}

TEST(SafeSave, BackupNameLinkedToAFolderIsRemovedAsALink) {
  TTempDir dir;
  std::string target = dir.File("run.txr");
  std::string folder = dir.File("kept");
  CreateDirectories(folder);
  WriteFileBytes(folder + "/inside", ToBytes("x"));
  std::error_code ec;
  std::filesystem::create_directory_symlink(std::filesystem::u8path(folder), std::filesystem::u8path(dir.File("run.bak")), ec);
  if (ec) GTEST_SKIP() << "cannot create a folder link here: " << ec.message();
  Save(target, "previous");
  Save(target, "new");
  EXPECT_EQ(Contents(dir.File("run.bak")), "previous");
  EXPECT_EQ(Contents(folder + "/inside"), "x");
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/SafeSave.h"
#include "foundation/SystemError.h"
#include "Sandbox.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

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

TEST(SafeSave, CheckSavableRefusesWhatASaveWouldAndTouchesNothing) {
  TTempDir dir;
  WriteFileBytes(dir.File("kept.txr"), ToBytes("old"));
  CreateDirectories(dir.File("folder.txr"));
  const struct {
    std::string name;
    const char* refusal;  // null: accepted
  } cases[] = {
      {dir.File("new.txr"), nullptr},
      {dir.File("kept.txr"), nullptr},
      {dir.File("NoFolder/run.txr"), "Unable to save to file"},
      {dir.File("folder.txr"), "It is a folder, not a file"},
  };
  for (const auto& c : cases) {
    std::string message;
    try {
      CheckSavable(c.name);
    } catch (const Exception& e) {
      message = e.Message();
    }
    if (c.refusal)
      EXPECT_NE(message.find(c.refusal), std::string::npos) << c.name << ": " << message;
    else
      EXPECT_EQ(message, "") << c.name;
  }
  EXPECT_FALSE(FileExists(dir.File("new.txr")));
  EXPECT_EQ(Contents(dir.File("kept.txr")), "old");
  EXPECT_FALSE(FileExists(dir.File("kept.txr.$0")));
  EXPECT_FALSE(FileExists(dir.File("new.txr.$0")));
}

TEST(SafeSave, ResultsThatCannotBeSavedGoBesideTheProgramOrToTheTemporaryFolder) {
  TTempDir dir;
  const std::string program = dir.File("App.exe");
  const std::string lost = dir.File("NoFolder/run.txr");
  WriteFileBytes(dir.File("run.txr"), ToBytes("another run"));
  std::vector<std::string> names = FallbackSaveNames(lost, program);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], dir.File("run_2.txr"));  // never another run's file
  EXPECT_EQ(ExtractFilePath(names[1]), TemporaryFolder());
  // Already beside the program: only the temporary folder is left.
  EXPECT_EQ(FallbackSaveNames(dir.File("run.txr"), program).size(), 1u);

  auto save = [](const std::string& name) { Save(name, "results"); };
  EXPECT_EQ(SaveToFirstPossible({lost, names[0]}, save), names[0]);
  EXPECT_EQ(Contents(names[0]), "results");
  EXPECT_EQ(Contents(dir.File("run.txr")), "another run");
  try {
    SaveToFirstPossible({lost, dir.File("Gone/other.txr")}, save);
    ADD_FAILURE() << "no name could take the results";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("NoFolder"), std::string::npos) << e.Message();
  }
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
  void Rename(const std::string& oldName, const std::string& newName) override {
    Step();
    TFileOperations::Rename(oldName, newName);
    After();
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
  void Rename(const std::string& oldName, const std::string& newName) override {
    if (oldName.find(RefusedSource) != std::string::npos)
      throw EOSError(SysErrorMessage(AccessDeniedError()), AccessDeniedError());
    TFileOperations::Rename(oldName, newName);
  }
};

// Whichever rename is refused, the previous file is under its name again, the message says
// which rename failed and why, and neither the temporary file nor a backup is left.
TEST(SafeSave, RefusedRenamesKeepThePreviousFileUnderItsName) {
  const std::string denied = SysErrorMessage(AccessDeniedError());
  struct TCase {
    const char* Refused;
    // The rename that fails.
    const char* From;
    const char* To;
  } cases[] = {
      {"run.txr.$", "run.txr.$0", "run.txr"},
      {"run.txr", "run.txr", "run.bak"},
  };
  for (const TCase& c : cases) {
    const char* refused = c.Refused;
    TTempDir dir;
    std::string target = dir.File("run.txr");
    std::string backup = dir.File("run.bak");
    Save(target, "previous");
    TRefusingFileOperations files;
    files.RefusedSource = refused;
    EXPECT_EQ(ErrorOf([&] { Save(target, "new", files); }), "Unable to save to file \"" + target + "\". Cannot rename \"" +
                                                             dir.File(c.From) + "\" to \"" + dir.File(c.To) + "\". " +
                                                             denied)
        << refused;
    EXPECT_EQ(Contents(target), "previous") << refused;
    EXPECT_FALSE(FileExists(target + ".$0")) << refused;
    EXPECT_FALSE(FileExists(backup)) << refused;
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
  EXPECT_EQ(ErrorOf([&] { Save(target, "new", files); }),
            "Unable to save to file \"" + target + "\". Cannot write file \"" + target + ".$0\". Stream write error");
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

// -- saves that cannot be done ----------------------------------------------------------------

// Every file and folder under a folder, in name order: "name=contents" for a small file, its
// size for a large one, "name/" for a folder.
std::string Listing(const std::string& folder) {
  std::vector<std::string> entries;
  fs::path root = fs::u8path(folder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory())
      entries.push_back(name + "/");
    else if (entry.file_size() > 64)
      entries.push_back(name + "=<" + std::to_string(entry.file_size()) + " bytes>");
    else
      entries.push_back(name + "=" + Contents(entry.path().string()));
  }
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

// The disk fills up halfway through the temporary file.
class TFullDiskFileOperations : public TFileOperations {
 public:
  void Write(TStream& file, std::span<const uint8_t> contents) override {
    TFileOperations::Write(file, contents.first(contents.size() / 2));
    throw EOSError(SysErrorMessage(DiskFullError()), DiskFullError());
  }
};
TFullDiskFileOperations fullDisk;

struct TSaveSituation {
  const char* Name;
  // The file saved, in the situation's folder.
  const char* Target;
  TSandbox Sandbox;
  // Makes the situation in its folder; says why it cannot be made here, or "".
  std::string (*Make)(const std::string& folder);
  // What the message says after "Unable to save to file "<target>". ".
  std::string (*Cause)(const std::string& target);
  // The same failure, injected, where the sandbox cannot be had; none when it must be real.
  TFileOperations* StandIn;
};

const TSaveSituation kSaveSituations[] = {
    // The user's folder would have become out.bak, and out.bak been deleted.
    {"TargetIsAFolder", "out.txr", {},
     [](const std::string& folder) {
       CreateDirectories(folder + "/out.txr");
       WriteFileBytes(folder + "/out.txr/mine", ToBytes("kept"));
       WriteFileBytes(folder + "/out.bak", ToBytes("older"));
       return std::string();
     },
     [](const std::string&) { return std::string("It is a folder, not a file"); }, nullptr},
    {"BackupNameIsAFolder", "run.txr", {},
     [](const std::string& folder) {
       WriteFileBytes(folder + "/run.txr", ToBytes("previous"));
       CreateDirectories(folder + "/run.bak");
       WriteFileBytes(folder + "/run.bak/mine", ToBytes("kept"));
       return std::string();
     },
     [](const std::string& target) {
       return "Its backup \"" + BackupFileName(target) + "\" is a folder, not a file";
     },
     nullptr},
    {"ReadOnlyFolder", "ro/run.txr", {.ObeyPermissions = true},
     [](const std::string& folder) {
       std::string readOnly = folder + "/ro";
       CreateDirectories(readOnly);
       WriteFileBytes(readOnly + "/run.txr", ToBytes("previous"));
       fs::permissions(fs::u8path(readOnly), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                       fs::perm_options::remove);
       // Windows ignores the read-only attribute of a folder.
       if (ErrorOf([&] { TFileStream probe(readOnly + "/probe", TFileMode::Create); }).empty()) {
         RemoveFile(readOnly + "/probe");
         return std::string("a read-only folder still takes new files here");
       }
       return std::string();
     },
     [](const std::string& target) {
       return "Cannot create file \"" + target + ".$0\". " + SysErrorMessage(AccessDeniedError());
     },
     nullptr},
    {"DiskFull", "run.txr", {.FileSystemBytes = 64 * 1024},
     [](const std::string& folder) {
       WriteFileBytes(folder + "/run.txr", ToBytes("previous"));
       return std::string();
     },
     [](const std::string& target) {
       return "Cannot write file \"" + target + ".$0\". " + SysErrorMessage(DiskFullError());
     },
     &fullDisk},
};

void PrintTo(const TSaveSituation& situation, std::ostream* out) { *out << situation.Name; }

class FailedSave : public testing::TestWithParam<TSaveSituation> {};

// Each situation refuses the save with a message that names its cause, and leaves the folder
// as it was: the old file and any folder untouched, no temporary file left.
TEST_P(FailedSave, SaysWhyAndLeavesTheFolderAsItWas) {
  const TSaveSituation& situation = GetParam();
  TTempDir dir;
  std::string folder = dir.File("situation");
  CreateDirectories(folder);
  std::string target = folder + "/" + situation.Target;
  // Much larger than the small file system: a full-size temporary file would show.
  std::string contents(1 << 20, 'n');

  auto run = [&](TFileOperations& files) {
    TSandboxRun made{true, situation.Make(folder)};
    if (!made.Text.empty()) {
      made.Ran = false;
    } else {
      std::string before = Listing(folder);
      std::string message;
      try {
        Save(target, contents, files);
        message = "saved";
      } catch (const EFilerException& e) {
        message = e.what();
      } catch (const std::exception& e) {
        message = std::string("not a filer error: ") + e.what();
      }
      std::string after = Listing(folder);
      made.Text = message + "\n" + (after == before ? "as it was" : "before:\n" + before + "after:\n" + after);
    }
    // Writable again, so that the folder can be removed.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::u8path(folder)))
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
    return made;
  };
  TSandboxRun outcome = RunInSandbox(situation.Sandbox, folder, [&] { return run(DefaultFileOperations()); });
  if (!outcome.Ran && situation.StandIn != nullptr) {
    RecordProperty("injected", outcome.Text);
    outcome = run(*situation.StandIn);
  }
  if (!outcome.Ran) GTEST_SKIP() << outcome.Text;
  EXPECT_EQ(outcome.Text, "Unable to save to file \"" + target + "\". " + situation.Cause(target) + "\nas it was");
}

INSTANTIATE_TEST_SUITE_P(Situations, FailedSave, testing::ValuesIn(kSaveSituations),
                         [](const testing::TestParamInfo<TSaveSituation>& info) { return info.param.Name; });

}  // namespace

#include "foundation/SafeSave.h"

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "foundation/SystemError.h"
#include "foundation/TextConv.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

[[noreturn]] void RaiseUnableToSave(const std::string& fileName, const std::string& cause) {
  throw EFilerException(Format("Unable to save to file \"%s\". %s", fileName.c_str(), cause.c_str()));
}

// What a name held by that kind is, when a save must not move it aside; empty otherwise.
std::string RefusedKind(TFileKind kind) {
  if (kind == TFileKind::Folder) return "a folder, not a file";
  if (kind == TFileKind::Other) return "not a file";
  return {};
}

// A step of a save that failed, as the cause a message gives.
class TFailedStep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs one step; its failure says which step it was, then the system's text.
template <class Step>
void RunStep(const std::string& what, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    throw TFailedStep(what.empty() ? std::string(e.what()) : what + ". " + e.what());
  }
}

// Tidying up after a failure: the first failure is the one to report.
template <class Step>
void RunQuietly(Step&& step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

TFileKind TFileOperations::KindOf(const std::string& fileName) {
  std::error_code ec;
  switch (fs::symlink_status(PathOf(fileName), ec).type()) {
    case fs::file_type::none:
    case fs::file_type::not_found:
      return TFileKind::None;
    case fs::file_type::regular:
      return TFileKind::File;
    case fs::file_type::symlink:
      return TFileKind::Link;
    case fs::file_type::directory:
      return TFileKind::Folder;
    default:
      return TFileKind::Other;
  }
}

std::unique_ptr<TStream> TFileOperations::Create(const std::string& fileName) {
  return std::make_unique<TFileStream>(fileName, TFileMode::Create);
}

void TFileOperations::Write(TStream& file, std::span<const uint8_t> contents) {
  if (file.Write(contents.data(), contents.size()) == contents.size()) return;
  // A file stops at the system's failure, whose text says why (a full disk).
  if (dynamic_cast<TFileStream*>(&file) != nullptr) RaiseLastOSError();
  throw EWriteError("Stream write error");
}

void TFileOperations::Flush(TStream& file) {
  if (auto* onDisk = dynamic_cast<TFileStream*>(&file)) onDisk->Flush();
}

bool TFileOperations::Remove(const std::string& fileName) {
  if (RemoveFile(fileName)) return true;
  std::error_code ec;
  fs::path path = PathOf(fileName);
  if (fs::is_symlink(fs::symlink_status(path, ec)) && fs::is_directory(path, ec)) fs::remove(path, ec);
  return !Exists(fileName);
}

void TFileOperations::Rename(const std::string& oldName, const std::string& newName) {
  if (!RenameFile(oldName, newName)) RaiseLastOSError();
}

TFileOperations& DefaultFileOperations() {
  static TFileOperations operations;
  return operations;
}

std::string BackupFileName(std::string_view fileName) {
  // Characters are counted as UTF-16 code units, as the names are on Windows.
  for (size_t dot = fileName.rfind('.'); dot != std::string_view::npos; dot = fileName.rfind('.', dot - 1)) {
    size_t after = Utf16Count(fileName.substr(dot + 1));
    if (after == 3) return std::string(fileName.substr(0, dot)) + ".bak";
    if (after > 3 || dot == 0) break;
  }
  return std::string(fileName) + ".bak";
}

std::string TemporaryFileName(const std::string& fileName, TFileOperations& files) {
  constexpr int kLast = 1000000;
  for (int i = 0; i <= kLast; ++i) {
    std::string candidate = fileName + ".$" + std::to_string(i);
    if (!files.Exists(candidate)) return candidate;
  }
  RaiseUnableToSave(fileName, Format("Every temporary name from \"%s.$0\" to \"%s.$%d\" is taken", fileName.c_str(),
                                     fileName.c_str(), kLast));
}

void SafeSaveFile(const std::string& fileName, std::span<const uint8_t> contents, TFileOperations& files) {
  // Refused before anything is written: a folder moved aside would pass the user's files off
  // as the backup, and the next save would delete them as an old backup.
  TFileKind kind = files.KindOf(fileName);
  if (std::string refused = RefusedKind(kind); !refused.empty()) RaiseUnableToSave(fileName, "It is " + refused);
  std::string backup;
  if (kind != TFileKind::None) {
    backup = BackupFileName(fileName);
    if (std::string refused = RefusedKind(files.KindOf(backup)); !refused.empty())
      RaiseUnableToSave(fileName, Format("Its backup \"%s\" is %s", backup.c_str(), refused.c_str()));
  }

  std::string temporary = TemporaryFileName(fileName, files);
  bool movedAside = false;
  try {
    {
      std::unique_ptr<TStream> file;
      // The stream's own message names the file.
      RunStep("", [&] { file = files.Create(temporary); });
      RunStep(Format("Cannot write file \"%s\"", temporary.c_str()), [&] {
        files.Write(*file, contents);
        files.Flush(*file);
      });
    }

    // From here on the previous file is always under its own name or under the backup name.
    if (!backup.empty()) {
      // A backup that stays is replaced by the move, or the move says why it cannot be.
      if (files.Exists(backup)) files.Remove(backup);
      RunStep(Format("Cannot rename \"%s\" to \"%s\"", fileName.c_str(), backup.c_str()),
              [&] { files.Rename(fileName, backup); });
      // Deleting the old file when it cannot be moved aside would lose it.
      if (files.Exists(fileName))
        throw TFailedStep(Format("\"%s\" is still there after its move to \"%s\"", fileName.c_str(), backup.c_str()));
      movedAside = true;
    }
    RunStep(Format("Cannot rename \"%s\" to \"%s\"", temporary.c_str(), fileName.c_str()),
            [&] { files.Rename(temporary, fileName); });
  } catch (const std::exception& e) {
    RunQuietly([&] {
      if (movedAside && !files.Exists(fileName)) files.Rename(backup, fileName);
    });
    RunQuietly([&] {
      if (files.Exists(temporary)) files.Remove(temporary);
    });
    RaiseUnableToSave(fileName, e.what());
  }
}

void CheckSavable(const std::string& fileName, TFileOperations& files) {
  if (std::string refused = RefusedKind(files.KindOf(fileName)); !refused.empty())
    RaiseUnableToSave(fileName, "It is " + refused);
  std::string probe = TemporaryFileName(fileName, files);
  try {
    files.Create(probe);
  } catch (const std::exception& e) {
    RaiseUnableToSave(fileName, e.what());
  }
  RunQuietly([&] { files.Remove(probe); });
}

std::string SaveToFirstPossible(const std::vector<std::string>& names,
                                const std::function<void(const std::string&)>& save) {
  std::exception_ptr first;
  for (const std::string& name : names) {
    try {
      save(name);
      return name;
    } catch (const std::exception&) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  throw EFilerException("Unable to save: no file name");
}

std::vector<std::string> FallbackSaveNames(const std::string& fileName, const std::string& besideFile) {
  const std::string name = ExtractFileName(fileName);
  std::vector<std::string> names;
  const std::string beside = ExtractFilePath(besideFile);
  if (!beside.empty() && !SameText(beside, ExtractFilePath(fileName))) names.push_back(UnusedFileName(beside + name));
  names.push_back(UnusedFileName(TemporaryFolder() + name));
  return names;
}

#include "foundation/SafeSave.h"

#include <filesystem>
#include <system_error>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

namespace fs = std::filesystem;

namespace {

fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

[[noreturn]] void RaiseUnableToSave(const std::string& fileName) {
  throw EFilerException(Format("Unable to save to file \"%s\"", fileName.c_str()));
}

}  // namespace

bool TFileOperations::Exists(const std::string& fileName) {
  std::error_code ec;
  return fs::symlink_status(PathOf(fileName), ec).type() != fs::file_type::not_found && !ec;
}

std::unique_ptr<TStream> TFileOperations::Create(const std::string& fileName) {
  return std::make_unique<TFileStream>(fileName, TFileMode::Create);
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

bool TFileOperations::Rename(const std::string& oldName, const std::string& newName) {
  return RenameFile(oldName, newName);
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
  for (int i = 0;; ++i) {
    std::string candidate = fileName + ".$" + std::to_string(i);
    if (!files.Exists(candidate)) return candidate;
    if (i == 1000000) RaiseUnableToSave(fileName);
  }
}

void SafeSaveFile(const std::string& fileName, std::span<const uint8_t> contents, TFileOperations& files) {
  std::string temporary = TemporaryFileName(fileName, files);
  std::unique_ptr<TStream> file = files.Create(temporary);
  try {
    file->WriteBuffer(contents.data(), contents.size());
    files.Flush(*file);
    file.reset();
  } catch (...) {
    file.reset();
    try {
      files.Remove(temporary);
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }

  // From here on the previous file is always under its own name or under the backup name.
  std::string backup;
  if (files.Exists(fileName)) {
    backup = BackupFileName(fileName);
    if (files.Exists(backup)) files.Remove(backup);
    // Deleting the old file when it cannot be moved aside would lose it.
    if (!files.Rename(fileName, backup) || files.Exists(fileName)) RaiseUnableToSave(fileName);
  }
  if (!files.Rename(temporary, fileName)) {
    if (!backup.empty() && !files.Exists(fileName)) files.Rename(backup, fileName);
    RaiseUnableToSave(fileName);
  }
}

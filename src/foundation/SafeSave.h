// Replacing a file without ever losing the previous one: the new contents are written and
// flushed under a temporary name, the old file becomes the backup, and only then does the
// new file take the name.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "foundation/Streams.h"

// The file operations of a save, in one place so that a test can make any of them fail.
class TFileOperations {
 public:
  virtual ~TFileOperations() = default;
  // A file, folder or link of that name.
  virtual bool Exists(const std::string& fileName);
  virtual std::unique_ptr<TStream> Create(const std::string& fileName);
  // Pushes what was written to the disk.
  virtual void Flush(TStream& file);
  // False when the name is still there. A link to a folder is removed as a link.
  virtual bool Remove(const std::string& fileName);
  // False on failure; an existing newName is replaced.
  virtual bool Rename(const std::string& oldName, const std::string& newName);
};

TFileOperations& DefaultFileOperations();

// run.txr -> run.bak: the last four characters are replaced when the fourth from the end is a
// dot; otherwise ".bak" is appended (ab -> ab.bak).
std::string BackupFileName(std::string_view fileName);

// fileName + ".$0", ".$1", ...: the first that does not exist.
std::string TemporaryFileName(const std::string& fileName, TFileOperations& files);

// Gives fileName the contents, keeping a previous file as its backup. When the old file
// cannot be moved aside or the new one cannot take the name, raises
// EFilerException "Unable to save to file \"<fileName>\"" with the previous file still under
// its name and the new contents left under the temporary name. A failure while the
// temporary file is written removes it again.
void SafeSaveFile(const std::string& fileName, std::span<const uint8_t> contents,
                  TFileOperations& files = DefaultFileOperations());

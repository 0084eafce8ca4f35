// Replacing a file without ever losing the previous one: the new contents are written and
// flushed under a temporary name, the old file becomes the backup, and only then does the
// new file take the name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Streams.h"

// What holds a name on disk. A link is a link, whatever it points to.
enum class TFileKind { None, File, Link, Folder, Other };

// The file operations of a save, in one place so that a test can make any of them fail. A
// failure raises an exception carrying the system's text.
class TFileOperations {
 public:
  virtual ~TFileOperations() = default;
  virtual TFileKind KindOf(const std::string& fileName);
  bool Exists(const std::string& fileName) { return KindOf(fileName) != TFileKind::None; }
  virtual std::unique_ptr<TStream> Create(const std::string& fileName);
  // All of contents, or an exception.
  virtual void Write(TStream& file, std::span<const uint8_t> contents);
  // Pushes what was written to the disk.
  virtual void Flush(TStream& file);
  // False when the name is still there. A link to a folder is removed as a link.
  virtual bool Remove(const std::string& fileName);
  // An existing newName is replaced.
  virtual void Rename(const std::string& oldName, const std::string& newName);
};

TFileOperations& DefaultFileOperations();

// run.txr -> run.bak: the last four characters are replaced when the fourth from the end is a
// dot; otherwise ".bak" is appended (ab -> ab.bak).
std::string BackupFileName(std::string_view fileName);

// fileName + ".$0", ".$1", ...: the first that does not exist.
std::string TemporaryFileName(const std::string& fileName, TFileOperations& files);

// Gives fileName the contents, keeping a previous file as its backup. Any failure raises
// EFilerException "Unable to save to file \"<fileName>\". <cause>", the cause naming the file
// and what went wrong, with the system's text where there is one. A failed save leaves the
// previous file under its name, removes its temporary file, and touches nothing when the
// name or the backup name is held by a folder (or by anything else that is no file or link).
void SafeSaveFile(const std::string& fileName, std::span<const uint8_t> contents,
                  TFileOperations& files = DefaultFileOperations());

// Raises the error a save of fileName would raise for want of a folder or of the right to
// write there, before anything is worth saving: creates and removes a temporary file beside
// it. An existing file of that name is left as it is.
void CheckSavable(const std::string& fileName, TFileOperations& files = DefaultFileOperations());

// Where results that could not be saved under their name go instead, so that a run is never
// lost: the same name beside besideFile (when that is another folder), then in the temporary
// folder, each made unique.
std::vector<std::string> FallbackSaveNames(const std::string& fileName, const std::string& besideFile);

// Saves through save to the first of the names that takes it; the name used. When none does,
// raises the first name's failure.
std::string SaveToFirstPossible(const std::vector<std::string>& names,
                                const std::function<void(const std::string&)>& save);

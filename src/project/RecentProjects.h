// The recently used project files, most recent first, as the "Recent Projects" menu lists
// them, kept in the registry as the values "F0", "F1", ... of the key "MRU Items".
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "project/Registry.h"

inline constexpr const char* kRecentProjectsKey = "Software\\Morvane\\Tarvix\\MRU Items";

class TRecentProjects {
 public:
  static constexpr size_t kMaxCount = 10;
  // The menu's items beside the files.
  static constexpr const char* kClearCaption = "&Clear MRU List";
  static constexpr const char* kRemoveObsoleteCaption = "&Remove Obsolete";

  const std::vector<std::string>& Files() const { return files_; }

  // Puts the file at the top. A file already listed (its name compared without regard to
  // ASCII case, as the file system compares it) moves there and takes the name as now
  // spelled; a new one pushes the oldest out beyond kMaxCount.
  void Add(const std::string& fileName);
  void Clear() { files_.clear(); }
  // Drops the files that no longer exist.
  void RemoveObsolete(const std::function<bool(const std::string&)>& exists);
  void RemoveObsolete();

  // Reads "F0" to "F9" in order; missing and empty values, and repeated names, are skipped.
  void Read(TRegistry& registry);
  // Empties the key and writes the list again; false when a value could not be written.
  bool Write(TRegistry& registry) const;

 private:
  std::vector<std::string> files_;
};

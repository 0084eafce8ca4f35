/*
 * Keeps a list of file names without repeats and at most kMaxCount long, and carries it to and
 * from a registry key. The value's number is the position in the list, so reading the numbers
 * upward restores the order.
 */
#include "project/RecentProjects.h"

#include <algorithm>

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

namespace {

std::string ValueName(size_t index) { return "F" + std::to_string(index); }

}  // namespace

void TRecentProjects::Add(const std::string& fileName) {
  // Erasing before inserting lets a file that is already listed move up without counting twice:
  // with ten listed, adding the third again leaves ten and drops none.
  std::erase_if(files_, [&](const std::string& listed) { return SameText(listed, fileName); });
  files_.insert(files_.begin(), fileName);
  if (files_.size() > kMaxCount) files_.resize(kMaxCount);
}

void TRecentProjects::RemoveObsolete(const std::function<bool(const std::string&)>& exists) {
  std::erase_if(files_, [&](const std::string& listed) { return !exists(listed); });
}

void TRecentProjects::RemoveObsolete() {
  RemoveObsolete([](const std::string& fileName) { return FileExists(fileName); });
}

void TRecentProjects::Read(TRegistry& registry) {
  files_.clear();
  for (size_t i = 0; i < kMaxCount; ++i) {
    std::optional<std::string> fileName = registry.ReadString(kRecentProjectsKey, ValueName(i));
    if (!fileName || fileName->empty()) continue;
    auto same = [&](const std::string& listed) { return SameText(listed, *fileName); };
    if (std::none_of(files_.begin(), files_.end(), same)) files_.push_back(*fileName);
  }
}

bool TRecentProjects::Write(TRegistry& registry) const {
  // Without this a shorter list would leave old values behind: after five files, writing three
  // would let "F3" and "F4" come back at the next Read.
  registry.ClearValues(kRecentProjectsKey);
  bool written = true;
  // The call stands before the &&, so one failed value does not keep the later ones from being
  // written.
  for (size_t i = 0; i < files_.size(); ++i)
    written = registry.WriteString(kRecentProjectsKey, ValueName(i), files_[i]) && written;
  return written;
}

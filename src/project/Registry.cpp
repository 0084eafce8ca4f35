/*
 * Holds registry values in memory, as a map from a key path to that key's values in the order they
 * were added. Paths go through KeyOf before each lookup, and value names are compared with
 * SameText, so differing spellings meet in one entry.
 */
#include "project/Registry.h"

#include <algorithm>

#include "foundation/StrUtils.h"

namespace {

// Gives one spelling to paths that differ in case or in outer backslashes: "\Software\Demo\" and
// "software\demo" both become "software\demo".
std::string KeyOf(const std::string& key) {
  std::string lower = LowerCase(key);
  while (!lower.empty() && lower.front() == '\\') lower.erase(0, 1);
  while (!lower.empty() && lower.back() == '\\') lower.pop_back();
  return lower;
}

}  // namespace

std::optional<std::string> TMemoryRegistry::ReadString(const std::string& key, const std::string& name) {
  auto found = keys_.find(KeyOf(key));
  if (found == keys_.end()) return std::nullopt;
  for (const TValue& value : found->second)
    if (SameText(value.Name, name)) return value.Text;
  return std::nullopt;
}

bool TMemoryRegistry::WriteString(const std::string& key, const std::string& name, const std::string& value) {
  // The subscript creates the key on its first write. An existing value is then overwritten in
  // place, which keeps its position and turns a value of another type into a string.
  std::vector<TValue>& values = keys_[KeyOf(key)];
  for (TValue& existing : values)
    if (SameText(existing.Name, name)) {
      existing.Text = value;
      return true;
    }
  values.push_back({name, value});
  return true;
}

std::vector<std::string> TMemoryRegistry::ValueNames(const std::string& key) {
  std::vector<std::string> names;
  auto found = keys_.find(KeyOf(key));
  if (found != keys_.end())
    for (const TValue& value : found->second) names.push_back(value.Name);
  return names;
}

void TMemoryRegistry::ClearValues(const std::string& key) {
  // Uses find, not the subscript, so that clearing a missing key does not create it.
  auto found = keys_.find(KeyOf(key));
  if (found != keys_.end()) found->second.clear();
}

void TMemoryRegistry::WriteOther(const std::string& key, const std::string& name) {
  std::vector<TValue>& values = keys_[KeyOf(key)];
  std::erase_if(values, [&](const TValue& v) { return SameText(v.Name, name); });
  values.push_back({name, std::nullopt});
}

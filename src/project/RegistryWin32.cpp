/*
 * Reads, writes, lists and deletes values under HKEY_CURRENT_USER through the Win32 registry
 * calls. Each method opens the key for itself, with only the access it needs, into a TKey that
 * closes it on every return path. Names and texts pass through ToWide and FromWide on the way in
 * and out. Since other processes may change a key between two calls, sizes measured first are
 * treated as hints and the reads are repeated when they fall short.
 */
#include <windows.h>

#include "foundation/Win32Text.h"
#include "project/Registry.h"

namespace {

// Closes the key it holds.
class TKey {
 public:
  TKey() = default;
  ~TKey() {
    if (handle_ != nullptr) RegCloseKey(handle_);
  }
  // A copy would close the same handle a second time.
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  // Lets an API call store the handle. One already held is not closed first, so a TKey is to be
  // opened once.
  HKEY* Out() { return &handle_; }
  HKEY Get() const { return handle_; }

 private:
  HKEY handle_ = nullptr;
};

// Key paths are relative to HKEY_CURRENT_USER; a leading backslash, as settings write them,
// would name no sub-key there.
std::wstring SubKeyOf(const std::string& key) {
  // npos comes from an empty path and from one of backslashes only; both then name
  // HKEY_CURRENT_USER itself.
  std::wstring wide = ToWide(key);
  size_t first = wide.find_first_not_of(L'\\');
  return first == std::wstring::npos ? std::wstring() : wide.substr(first);
}

bool Open(const std::string& key, REGSAM access, TKey& opened) {
  return RegOpenKeyExW(HKEY_CURRENT_USER, SubKeyOf(key).c_str(), 0, access, opened.Out()) == ERROR_SUCCESS;
}

// The names of the open key's values.
std::vector<std::wstring> NamesOf(HKEY key) {
  std::vector<std::wstring> names;
  DWORD longest = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longest, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return names;
  // The longest length is reported without the terminator, which the buffer must hold as well.
  std::wstring name(longest + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    // Set anew on each turn, because the call replaces the buffer's size by the length of the name
    // it found.
    DWORD length = static_cast<DWORD>(name.size());
    LONG result = RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) {
      // A longer name was added since the key was measured.
      name.resize(name.size() * 2);
      // Cancels the loop's increment so that the same value is tried again. At index 0 the
      // unsigned number wraps round and the increment brings it back to 0.
      --index;
      continue;
    }
    // Running out of values ends the loop here, and so does any other failure, with the names
    // found so far.
    if (result != ERROR_SUCCESS) break;
    names.emplace_back(name.data(), length);
  }
  return names;
}

class TUserRegistry final : public TRegistry {
 public:
  std::optional<std::string> ReadString(const std::string& key, const std::string& name) override {
    TKey opened;
    if (!Open(key, KEY_QUERY_VALUE, opened)) return std::nullopt;
    std::wstring wideName = ToWide(name);
    std::wstring text;
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call reports only the type and the size in bytes.
    LONG result = RegQueryValueExW(opened.Get(), wideName.c_str(), nullptr, &type, nullptr, &size);
    // The value may grow between measuring and reading it.
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
      if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
      // The extra character also makes room for an odd byte count: 11 bytes give 6 characters,
      // which is 12 bytes.
      text.assign(size / sizeof(wchar_t) + 1, L'\0');
      size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
      result = RegQueryValueExW(opened.Get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                                &size);
      // Goes back to the loop's condition: ERROR_MORE_DATA tries again with the size just
      // reported, any other error leaves with nothing.
      if (result != ERROR_SUCCESS) continue;
      if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
      // Stored strings need not end with their terminator, and may hold more than one.
      text.resize(size / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      return FromWide(text);
    }
    return std::nullopt;
  }

  bool WriteString(const std::string& key, const std::string& name, const std::string& value) override {
    TKey created;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, SubKeyOf(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, created.Out(), nullptr) != ERROR_SUCCESS)
      return false;
    std::wstring text = ToWide(value);
    // The size is in bytes and counts the terminator: "abc" takes 8.
    DWORD size = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(created.Get(), ToWide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          size) == ERROR_SUCCESS;
  }

  std::vector<std::string> ValueNames(const std::string& key) override {
    std::vector<std::string> names;
    TKey opened;
    if (!Open(key, KEY_QUERY_VALUE, opened)) return names;
    for (const std::wstring& name : NamesOf(opened.Get())) names.push_back(FromWide(name));
    return names;
  }

  void ClearValues(const std::string& key) override {
    TKey opened;
    // Listing the names needs the query right, deleting them the set right.
    if (!Open(key, KEY_QUERY_VALUE | KEY_SET_VALUE, opened)) return;
    // Deleting while enumerating would shift the indexes under the enumeration.
    for (const std::wstring& name : NamesOf(opened.Get())) RegDeleteValueW(opened.Get(), name.c_str());
  }
};

}  // namespace

std::unique_ptr<TRegistry> CreateUserRegistry() { return std::make_unique<TUserRegistry>(); }

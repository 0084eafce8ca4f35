#include <windows.h>

#include <cwchar>

#include "foundation/Win32Text.h"
#include "project/Environment.h"

std::vector<std::string> EnvironmentBlock() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  // Entries follow one another, each ended by a null; an empty one ends the block.
  for (const wchar_t* entry = block; *entry != L'\0';) {
    size_t length = std::wcslen(entry);
    entries.push_back(FromWide(std::wstring_view(entry, length)));
    entry += length + 1;
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

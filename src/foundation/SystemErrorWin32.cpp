/*
 * Takes error numbers from GetLastError and their texts from FormatMessageW, converted to UTF-8.
 */
#include <windows.h>

#include "foundation/SystemError.h"
#include "foundation/TextConv.h"
#include "foundation/Win32Text.h"

uint32_t LastOSErrorCode() { return GetLastError(); }

std::string SysErrorMessage(uint32_t code) {
  wchar_t* buffer = nullptr;
  // IGNORE_INSERTS leaves "%1" in the text for FillMessageInserts; ALLOCATE_BUFFER has the system
  // allocate the buffer, which LocalFree must release.
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length != 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // The final period goes too: "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "System error " + std::to_string(code);
  return FromWide(text);
}

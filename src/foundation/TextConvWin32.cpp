#include <windows.h>

#include "foundation/TextConv.h"
#include "foundation/Win32Text.h"

std::wstring ToWide(std::string_view utf8) {
  std::u16string u16 = Utf8ToUtf16(utf8);
  return std::wstring(u16.begin(), u16.end());
}

std::string FromWide(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string AnsiToUtf8(std::string_view ansi) {
  if (ansi.empty()) return {};
  int count = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), count);
  return FromWide(wide);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (utf8.empty()) return {};
  std::wstring wide = ToWide(utf8);
  // No best fit: a character without an ANSI form is "?", never a look-alike ("O" for an
  // omega, a quote or backslash for some others) that would change what the text says.
  int count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr,
                                  0, "?", nullptr);
  std::string out(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), out.data(), count,
                      "?", nullptr);
  return out;
}

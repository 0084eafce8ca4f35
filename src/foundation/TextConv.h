// Text conversions. Strings in memory are UTF-8; file formats count UTF-16 code units, and
// debug data holds 8-bit text in the ANSI code page (the system's on Windows, Windows-1252
// natively).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Invalid UTF-8 sequences become U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);
// The number of UTF-16 code units Utf8ToUtf16 would produce.
size_t Utf16Count(std::string_view utf8);
bool IsValidUtf8(std::string_view bytes);

std::string AnsiToUtf8(std::string_view ansi);
// Characters without an ANSI form become "?".
std::string Utf8ToAnsi(std::string_view utf8);

// Windows-1252 both ways, whatever the system's code page.
std::string Cp1252ToUtf8(std::string_view bytes);
std::string Utf8ToCp1252(std::string_view utf8);

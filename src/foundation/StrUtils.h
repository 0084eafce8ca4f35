// Small string helpers used across the program (8-bit and UTF-8 text).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

// Upper-case hexadecimal, at least `digits` wide: IntToHex(0x1A2B, 8) = "00001A2B".
std::string IntToHex(uint64_t value, int digits);
// Outside text made fit for one log line: control characters and the backslash written as
// "\xNN", and anything past maxLength bytes cut, saying how long it was, so that a client
// cannot add lines of its own (a fake "ERRMSG:") nor flood the log.
std::string EscapedForLog(std::string_view text, size_t maxLength);

// ASCII letters only: names in debug data and keys of settings are compared this way.
char AsciiUpper(char c);
char AsciiLower(char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);

std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

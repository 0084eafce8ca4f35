// The operating system's error numbers and texts (errno natively, GetLastError on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

uint32_t LastOSErrorCode();
// The system's message for an error number, without a trailing line break.
std::string SysErrorMessage(uint32_t code);
// The system's message about a file: the "%1" of messages such as "Bad EXE format for %1."
// filled with the file's name in quotes, so the user sees which file is meant.
std::string SysErrorMessageFor(uint32_t code, const std::string& fileName);
// A system message with its inserts ("%1", "%2!s!") filled from `inserts` in order; one
// beyond them, and "%%", stay as they are.
std::string FillMessageInserts(std::string_view message, const std::vector<std::string>& inserts);
// EOSError with the system's message for the last error.
[[noreturn]] void RaiseLastOSError();
// EOSError "<prefix>\nWin32: <message> (<code>)", the form of the file-mapping errors.
[[noreturn]] void RaiseWin32Error(const std::string& prefix, uint32_t code);

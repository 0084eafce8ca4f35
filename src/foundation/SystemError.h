// The operating system's error numbers and texts (errno natively, GetLastError on Windows).
#pragma once

#include <cstdint>
#include <string>

uint32_t LastOSErrorCode();
// The system's message for an error number, without a trailing line break.
std::string SysErrorMessage(uint32_t code);
// EOSError with the system's message for the last error.
[[noreturn]] void RaiseLastOSError();
// EOSError "<prefix>\nWin32: <message> (<code>)", the form of the file-mapping errors.
[[noreturn]] void RaiseWin32Error(const std::string& prefix, uint32_t code);

// Shared by the module debug information tests: small executables, files beside them with
// last write times relative to them, and the debug data to put there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/JdbgSection.h"
#include "TestSupport.h"

// Writes bytes to the file and dates it secondsAfter seconds after the reference file.
void WriteDated(const std::string& fileName, std::span<const uint8_t> bytes, const std::string& reference,
                int secondsAfter);
// Sets the file's last write time this many seconds after the reference file's.
void DateRelativeTo(const std::string& fileName, const std::string& reference, int secondsAfter);

std::span<const uint8_t> AsBytes(std::string_view text);
// The JDBG data the generator makes of a MAP text, without its checksum, as
// InsertJdbgSection embeds it.
std::vector<uint8_t> JdbgWithoutChecksum(std::string_view mapText, std::string_view moduleName);
// The ZJDBG container of some bytes.
std::vector<uint8_t> ZjdbgOf(std::span<const uint8_t> jdbg);

// A 32-bit PE image with one code section and no debug information of any kind.
std::vector<uint8_t> PlainTestPe();

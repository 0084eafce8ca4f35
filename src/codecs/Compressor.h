// The tagged, scrambled string container of ZJDBG debug data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codecs/Rw1Stream.h"

// Scrambles ".zjdbg" files and "ZJDBG" resources, for writing and reading alike.
inline constexpr uint8_t kZjdbgScrambleStart = 0x5C;

// Packs data with UCL NRV2E (level 3), or stores it as "RAW" when that does not gain more
// than 16 bytes, and scrambles the result from scrambleStart (0: not scrambled).
// Empty data gives an empty result.
std::string CompressString(std::string_view data, uint8_t scrambleStart);
// Unpacks what CompressString, or another writer of the "RAW", "UCL", "RW1" and "SLZ"
// forms, produced. Raises "DeCompressString : invalid data.",
// "DeCompressString : unknown compression.", "UCL decompression failed",
// "SLZ decompression failed" or the errors of DeCompressStream.
std::string DeCompressString(std::string_view data, uint8_t scrambleStart);

// XORs each byte with a key that starts at start and grows by 1 (mod 256) per byte; doing
// it twice restores the bytes. A start of 0 leaves them as they are.
void ScrambleBytes(std::string& bytes, uint8_t start);

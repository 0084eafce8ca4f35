// Little-endian numbers in byte buffers, independent of the host's byte order and alignment.
#pragma once

#include <cstdint>

// Bytes 34 12 (hex) give 0x1234.
inline uint16_t GetLe16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
// Widening to uint32_t before the shift matters: a uint16_t would promote to signed int, and a
// high half of 0x8000 or more would overflow it.
inline uint32_t GetLe32(const uint8_t* at) { return GetLe16(at) | uint32_t{GetLe16(at + 2)} << 16; }

inline void PutLe16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline void PutLe32(uint8_t* at, uint32_t value) {
  PutLe16(at, static_cast<uint16_t>(value));
  PutLe16(at + 2, static_cast<uint16_t>(value >> 16));
}
// The high half must be 64 bits wide before shifting by 32.
inline uint64_t GetLe64(const uint8_t* at) { return GetLe32(at) | uint64_t{GetLe32(at + 4)} << 32; }
inline void PutLe64(uint8_t* at, uint64_t value) {
  PutLe32(at, static_cast<uint32_t>(value));
  PutLe32(at + 4, static_cast<uint32_t>(value >> 32));
}

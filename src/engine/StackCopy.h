// A copy of the live part of a thread's stack, taken with one read per sample: stack walks
// read their slots from it, never from the debuggee.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/LittleEndian.h"

struct TStackCopy {
  // The debuggee's address of Bytes[0].
  uint64_t Base = 0;
  std::span<const uint8_t> Bytes;

  bool Holds(uint64_t address, uint64_t size) const {
    return address >= Base && size <= Bytes.size() && address - Base <= Bytes.size() - size;
  }
  // False when the slot lies outside the copy, even in part.
  bool Read64(uint64_t address, uint64_t& value) const {
    if (!Holds(address, 8)) return false;
    value = GetLe64(Bytes.data() + (address - Base));
    return true;
  }
  bool Read32(uint64_t address, uint32_t& value) const {
    if (!Holds(address, 4)) return false;
    value = GetLe32(Bytes.data() + (address - Base));
    return true;
  }
};

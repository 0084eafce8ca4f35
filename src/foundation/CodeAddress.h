// Code addresses of the profiled program, whether it is a 32-bit or a 64-bit one.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/StrUtils.h"

using TCodeAddress = uint64_t;

// How wide the addresses of a run are.
enum class TAddressWidth : uint8_t { Bits32 = 32, Bits64 = 64 };

// Samples and callers are counted as signed 64-bit values. An address of a 32-bit program is
// kept sign-extended from 32 bits: sorted signed or unsigned, the values then come in the
// order the 32-bit values always had (and results files of 32-bit programs keep theirs). An
// address of a 64-bit program is kept as it is.
constexpr int64_t ToSampleValue(TCodeAddress address, TAddressWidth width) {
  if (width == TAddressWidth::Bits32) return static_cast<int32_t>(static_cast<uint32_t>(address));
  return static_cast<int64_t>(address);
}

// The address a counted value stands for: for a 32-bit program, its low 32 bits.
constexpr TCodeAddress FromSampleValue(int64_t value, TAddressWidth width) {
  if (width == TAddressWidth::Bits32) return static_cast<uint32_t>(value);
  return static_cast<TCodeAddress>(value);
}

// Addresses are shown and used as keys in upper-case hexadecimal: 8 digits for a 32-bit
// program, 16 for a 64-bit one.
constexpr int AddressDigits(TAddressWidth width) { return width == TAddressWidth::Bits64 ? 16 : 8; }

inline std::string AddressText(TCodeAddress address, TAddressWidth width) {
  return IntToHex(address, AddressDigits(width));
}

// Which call instruction a return address follows, read from the code bytes before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// How many code bytes before a return address CallSiteBefore reads.
constexpr size_t kCallSiteCodeLength = 8;

// The address of the call instruction that ends exactly at returnAddress, or 0 when no known
// call form does. code holds the 8 bytes before returnAddress, code[7] the last of them.
// 32-bit code knows `E8 rel32` and an FF byte six bytes back only; 64-bit code knows `E8 rel32`
// and every register and memory form of `FF /2`, with at most one REX prefix.
uint64_t CallSiteBefore(std::span<const uint8_t, kCallSiteCodeLength> code, uint64_t returnAddress,
                        bool is64Bit);

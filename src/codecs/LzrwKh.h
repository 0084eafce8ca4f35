// LZRW1/KH: the fast block codec inside RW1 block streams (a 4096-byte window, matches of
// 3 to 18 bytes, runs of 16 to 4111 equal bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The largest block the codec compresses, and the most a block of an RW1 stream expands to.
inline constexpr size_t kLzrwKhMaxBlock = 32768;

// Room the compressor needs for n input bytes: it may overshoot n by one item and one
// control word before it notices and stores the block instead.
constexpr size_t LzrwKhCompressBound(size_t n) { return n + 8; }

// Compresses source (at most kLzrwKhMaxBlock bytes) into dest, which must hold
// LzrwKhCompressBound(source.size()) bytes; returns the block's length (at most n + 1).
size_t LzrwKhCompress(std::span<const uint8_t> source, std::span<uint8_t> dest);

enum class TLzrwKhStatus {
  Ok,
  TooLong,    // the block expands to more than dest holds
  Malformed,  // an item is cut short or copies from before the start of the output
};

struct TLzrwKhResult {
  TLzrwKhStatus Status;
  size_t Length;  // bytes written to dest (valid when Status is Ok)
};

// Expands one block into dest, never reading or writing outside either span.
TLzrwKhResult LzrwKhDecompress(std::span<const uint8_t> block, std::span<uint8_t> dest);

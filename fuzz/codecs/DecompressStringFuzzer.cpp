// String containers from arbitrary bytes, all four tags: the first byte picks the tag
// (so every method is reached) and the rest is the payload. Scrambled or not, a container
// reads the same, and what it holds packs and reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "codecs/Compressor.h"

namespace {
const char* const kTags[] = {"RAW", "UCL", "RW1", "SLZ"};

std::optional<std::string> Read(const std::string& container, uint8_t start) {
  try {
    return DeCompressString(container, start);
  } catch (const Exception&) {
    return std::nullopt;
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string container = kTags[data[0] % 4];
  container.append(reinterpret_cast<const char*>(data + 1), size - 1);
  std::optional<std::string> plain = Read(container, 0);
  ScrambleBytes(container, kZjdbgScrambleStart);
  if (Read(container, kZjdbgScrambleStart) != plain) std::abort();
  if (plain && DeCompressString(CompressString(*plain, kZjdbgScrambleStart), kZjdbgScrambleStart) != *plain)
    std::abort();
  // the bytes as they come, tag included
  Read(std::string(reinterpret_cast<const char*>(data), size), 0);
  return 0;
}

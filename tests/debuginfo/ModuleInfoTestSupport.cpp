/*
 * Prepares input for the module debug information tests: files with controlled write times, JDBG
 * data in plain and packed form, and a bare executable. Times are set relative to another file, so
 * a test can make one file older or newer without waiting.
 */
#include "ModuleInfoTestSupport.h"

#include <chrono>
#include <filesystem>

#include "codecs/Compressor.h"
#include "debuginfo/JdbgGenerator.h"
#include "foundation/Streams.h"
#include "Td32Builder.h"

namespace fs = std::filesystem;

namespace {
// The char8_t pointer makes the path constructor read the name as UTF-8 instead of the system's
// narrow encoding.
fs::path PathOf(const std::string& utf8) { return fs::path(reinterpret_cast<const char8_t*>(utf8.c_str())); }
}  // namespace

void DateRelativeTo(const std::string& fileName, const std::string& reference, int secondsAfter) {
  // A negative number dates the file before the reference. Both files must exist, otherwise
  // last_write_time throws.
  fs::last_write_time(PathOf(fileName), fs::last_write_time(PathOf(reference)) + std::chrono::seconds(secondsAfter));
}

void WriteDated(const std::string& fileName, std::span<const uint8_t> bytes, const std::string& reference,
                int secondsAfter) {
  WriteFileBytes(fileName, bytes);
  // Dating comes last, since writing sets the time anew.
  DateRelativeTo(fileName, reference, secondsAfter);
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::vector<uint8_t> JdbgWithoutChecksum(std::string_view mapText, std::string_view moduleName) {
  TBinDebugGenerator generator(AsBytes(mapText), moduleName);
  auto bytes = generator.DataStream().Bytes();
  return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> ZjdbgOf(std::span<const uint8_t> jdbg) {
  std::string packed = CompressString({reinterpret_cast<const char*>(jdbg.data()), jdbg.size()}, kZjdbgScrambleStart);
  return {packed.begin(), packed.end()};
}

std::vector<uint8_t> PlainTestPe() {
  TPeBuilder pe;
  pe.Sections.push_back({".text", std::vector<uint8_t>(0x1100, 0xC3)});
  return pe.Build();
}

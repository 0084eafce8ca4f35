// The JDBG binary form of a detailed MAP file: header, delta-coded tables of 7-bit numbers,
// packed names and the checksum. Shared by the generator and the scanner.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr uint32_t kJdbgMagic = 0x4742444A;  // "JDBG"
constexpr uint8_t kJdbgFormatVersion = 1;
constexpr size_t kJdbgHeaderSize = 34;
constexpr uint32_t kJdbgEndMarker = 0x7FFFFFFF;
// The scrambled name form XORs with this key; it is the key of the files found in the field.
constexpr uint8_t kJdbgNameKey = 0xAA;
// Packed names are cut to this many characters when read.
constexpr size_t kJdbgMaxPackedName = 255;

struct TJdbgHeader {
  uint32_t Magic = kJdbgMagic;
  uint8_t FormatVersion = kJdbgFormatVersion;
  uint32_t UnitTableOfs = 0;
  uint32_t SourceTableOfs = 0;
  uint32_t SymbolTableOfs = 0;
  uint32_t LineTableOfs = 0;
  uint32_t NameTableOfs = 0;
  uint32_t ModuleNameId = 0;
  uint32_t Checksum = 0;
  uint8_t ChecksumPresent = 0;
};

// The header of data at least kJdbgHeaderSize long, whatever it holds; none when shorter.
std::optional<TJdbgHeader> ReadJdbgHeader(std::span<const uint8_t> data);
// Writes the header over the first kJdbgHeaderSize bytes, which must exist.
void WriteJdbgHeader(std::span<uint8_t> data, const TJdbgHeader& header);

void AppendJdbgNumber(std::vector<uint8_t>& out, uint32_t value);
void AppendJdbgName(std::vector<uint8_t>& out, std::string_view utf8Name);
// The name whose encoding starts at data[offset]; empty when offset is outside the data.
// Reading stops at the end of the data.
std::string DecodeJdbgName(std::span<const uint8_t> data, uint64_t offset);

// The wrapping sum of the little-endian 32-bit words of data whose size is a multiple of 4,
// taking the Checksum field as zero.
uint32_t JdbgChecksum(std::span<const uint8_t> data);
// Sets Checksum and ChecksumPresent when the data holds a header; returns whether it did.
bool SetJdbgChecksum(std::span<uint8_t> data);
// Why data of that length cannot be JDBG data at all, as said after the file's name: "is
// empty", or "is damaged: ..." when it is too short for the header; nothing otherwise.
std::optional<std::string> JdbgLengthProblem(uint64_t length);
// Signature, version, size (over 34 bytes, a multiple of 4) and, when present, checksum.
bool JdbgFormatOk(std::span<const uint8_t> data);

// Reads the entries of one table as running values, one column each. The table ends at its
// end marker, at the end of the data, or at a number that runs past five bytes or past the
// data; a partial last entry is not returned.
class TJdbgTableReader {
 public:
  static constexpr int kMaxColumns = 3;

  TJdbgTableReader(std::span<const uint8_t> data, uint32_t tableOfs, int columns);

  bool Next();
  uint32_t Value(int column) const { return values_[column]; }
  // This entry's start less the previous entry's (the first entry's less 0).
  uint32_t StartDelta() const { return startDelta_; }

 private:
  bool ReadNumber(uint32_t& value);

  std::span<const uint8_t> data_;
  size_t position_;
  int columns_;
  uint32_t values_[kMaxColumns] = {};
  uint32_t startDelta_ = 0;
  bool ended_ = false;
};

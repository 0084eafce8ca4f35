#include "debuginfo/JdbgFormat.h"

#include <bit>
#include <cstring>
#include <string>

#include "foundation/TextConv.h"

// Layout of JDBG data (all fixed-size numbers little-endian):
//
//   offset size  field
//        0    4  Magic            "JDBG"
//        4    1  FormatVersion    1
//        5    4  UnitTableOfs     each table's offset from the start of the data
//        9    4  SourceTableOfs
//       13    4  SymbolTableOfs
//       17    4  LineTableOfs
//       21    4  NameTableOfs
//       25    4  ModuleNameId     name id of the MAP file's base name
//       29    4  Checksum         not aligned
//       33    1  ChecksumPresent
//
// The generator writes the tables in this order after the header, then zero bytes up to a
// multiple of 4; readers go by the offsets only.
//
// Table numbers are unsigned 32-bit values of 1 to 5 bytes, 7 bits each, low group first,
// bit 7 set when another byte follows. Each column stores the difference to its running
// value (0 at the table's start, wrapping). An entry whose first number is 0x7FFFFFFF, stored
// as is, ends the table. Tables and their columns:
//   units         start, unit name id
//   source files  start, file name id
//   symbols       start, id of the public name before its first ".", id of the rest
//   line numbers  start, line number
//
// A name id is 1 plus the offset of the name in the names table; 0 is no name. A name's first
// byte gives its form: 1 scrambled (UTF-8 bytes XOR the key, a byte equal to the key kept
// as is, then a zero byte), 2 "@" followed by packed characters, anything else packed
// characters from this byte on. Packed characters are 6-bit codes in one little-endian bit
// stream (code i in bits 6i..6i+5): 0 ends, 1-10 "0"-"9", 11-36 "A"-"Z", 37-62 "a"-"z",
// 63 "_".
//
// The checksum is the wrapping sum of all 32-bit words with the Checksum field taken as zero
// and ChecksumPresent as 1.

namespace {

constexpr size_t kUnitTableOfsAt = 5;
constexpr size_t kChecksumAt = 29;
constexpr size_t kChecksumPresentAt = 33;
constexpr uint8_t kScrambledForm = 1;
constexpr uint8_t kAtPackedForm = 2;

uint32_t ReadLE32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void WriteLE32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

char PackedChar(uint32_t code) {
  if (code <= 10) return static_cast<char>('0' + code - 1);
  if (code <= 36) return static_cast<char>('A' + code - 11);
  if (code <= 62) return static_cast<char>('a' + code - 37);
  return '_';
}

uint32_t PackedCode(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 1);
  if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A' + 11);
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 37);
  return 63;
}

// Only ASCII letters, digits and "_" are packed: every other character would be changed by
// the 6-bit codes, so such names are scrambled and read back exactly.
bool IsPackable(std::string_view name) {
  if (name.empty() || name.size() > kJdbgMaxPackedName) return false;
  for (char c : name)
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

std::vector<uint8_t> PackChars(std::string_view name) {
  std::vector<uint8_t> packed((6 * (name.size() + 1) + 7) / 8, 0);
  size_t bit = 0;
  for (char c : name) {
    uint32_t code = PackedCode(c);
    for (int i = 0; i < 6; ++i, ++bit)
      if (code & (1u << i)) packed[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
  }
  return packed;  // the ending code 0 is already there
}

void AppendScrambled(std::vector<uint8_t>& out, std::string_view name) {
  out.push_back(kScrambledForm);
  for (char c : name) {
    uint8_t b = static_cast<uint8_t>(c);
    out.push_back(b == kJdbgNameKey ? b : static_cast<uint8_t>(b ^ kJdbgNameKey));
  }
  out.push_back(0);
}

std::string UnpackChars(std::span<const uint8_t> data, size_t start, std::string name) {
  for (uint64_t bit = uint64_t{start} * 8; name.size() < kJdbgMaxPackedName; bit += 6) {
    size_t byte = static_cast<size_t>(bit / 8);
    if (byte >= data.size()) break;
    uint32_t window = data[byte];
    if (byte + 1 < data.size()) window |= static_cast<uint32_t>(data[byte + 1]) << 8;
    uint32_t code = (window >> (bit % 8)) & 0x3F;
    // A code whose high bits lie past the data is cut off: the name ends there.
    if (bit % 8 > 2 && byte + 1 >= data.size()) break;
    if (code == 0) break;
    name.push_back(PackedChar(code));
  }
  return name;
}

}  // namespace

std::optional<TJdbgHeader> ReadJdbgHeader(std::span<const uint8_t> data) {
  if (data.size() < kJdbgHeaderSize) return std::nullopt;
  const uint8_t* p = data.data();
  TJdbgHeader header;
  header.Magic = ReadLE32(p);
  header.FormatVersion = p[4];
  header.UnitTableOfs = ReadLE32(p + 5);
  header.SourceTableOfs = ReadLE32(p + 9);
  header.SymbolTableOfs = ReadLE32(p + 13);
  header.LineTableOfs = ReadLE32(p + 17);
  header.NameTableOfs = ReadLE32(p + 21);
  header.ModuleNameId = ReadLE32(p + 25);
  header.Checksum = ReadLE32(p + kChecksumAt);
  header.ChecksumPresent = p[kChecksumPresentAt];
  return header;
}

void WriteJdbgHeader(std::span<uint8_t> data, const TJdbgHeader& header) {
  if (data.size() < kJdbgHeaderSize) return;
  uint8_t* p = data.data();
  WriteLE32(p, header.Magic);
  p[4] = header.FormatVersion;
  const uint32_t offsets[] = {header.UnitTableOfs, header.SourceTableOfs, header.SymbolTableOfs,
                              header.LineTableOfs, header.NameTableOfs,   header.ModuleNameId};
  for (size_t i = 0; i < 6; ++i) WriteLE32(p + kUnitTableOfsAt + 4 * i, offsets[i]);
  WriteLE32(p + kChecksumAt, header.Checksum);
  p[kChecksumPresentAt] = header.ChecksumPresent;
}

void AppendJdbgNumber(std::vector<uint8_t>& out, uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void AppendJdbgName(std::vector<uint8_t>& out, std::string_view name) {
  if (name.size() >= 2 && name[0] == '@' && IsPackable(name.substr(1))) {
    out.push_back(kAtPackedForm);
    std::vector<uint8_t> packed = PackChars(name.substr(1));
    out.insert(out.end(), packed.begin(), packed.end());
    return;
  }
  if (IsPackable(name)) {
    std::vector<uint8_t> packed = PackChars(name);
    // A first byte of 1 or 2 would read as another form (names beginning "0" or "1").
    if (packed[0] != kScrambledForm && packed[0] != kAtPackedForm) {
      out.insert(out.end(), packed.begin(), packed.end());
      return;
    }
  }
  AppendScrambled(out, name);
}

std::string DecodeJdbgName(std::span<const uint8_t> data, uint64_t offset) {
  if (offset >= data.size()) return {};
  size_t start = static_cast<size_t>(offset);
  switch (data[start]) {
    case kScrambledForm: {
      std::string name;
      for (size_t i = start + 1; i < data.size() && data[i] != 0; ++i)
        name.push_back(static_cast<char>(data[i] == kJdbgNameKey ? data[i] : data[i] ^ kJdbgNameKey));
      return IsValidUtf8(name) ? name : Utf16ToUtf8(Utf8ToUtf16(name));
    }
    case kAtPackedForm:
      return UnpackChars(data, start + 1, "@");
    default:
      return UnpackChars(data, start, {});
  }
}

uint32_t JdbgChecksum(std::span<const uint8_t> data) {
  uint32_t sum = 0;
  size_t words = data.size() / 4;
  for (size_t i = 0; i < words; ++i) sum += ReadLE32(data.data() + 4 * i);
  if (data.size() >= kJdbgHeaderSize) sum -= std::rotl(ReadLE32(data.data() + kChecksumAt), 8);
  return sum;
}

bool SetJdbgChecksum(std::span<uint8_t> data) {
  if (data.size() < kJdbgHeaderSize) return false;
  WriteLE32(data.data() + kChecksumAt, 0);
  data[kChecksumPresentAt] = 1;
  WriteLE32(data.data() + kChecksumAt, JdbgChecksum(data));
  return true;
}

std::optional<std::string> JdbgLengthProblem(uint64_t length) {
  if (length == 0) return "is empty";
  if (length < kJdbgHeaderSize)
    return "is damaged: it holds " + std::to_string(length) + " bytes, fewer than the " +
           std::to_string(kJdbgHeaderSize) + " of the JDBG header";
  return std::nullopt;
}

bool JdbgFormatOk(std::span<const uint8_t> data) {
  if (data.size() <= kJdbgHeaderSize || data.size() % 4 != 0) return false;
  std::optional<TJdbgHeader> header = ReadJdbgHeader(data);
  if (header->Magic != kJdbgMagic || header->FormatVersion != kJdbgFormatVersion) return false;
  return header->ChecksumPresent == 0 || JdbgChecksum(data) == header->Checksum;
}

TJdbgTableReader::TJdbgTableReader(std::span<const uint8_t> data, uint32_t tableOfs, int columns)
    : data_(data), position_(tableOfs), columns_(columns) {}

bool TJdbgTableReader::ReadNumber(uint32_t& value) {
  uint32_t result = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (position_ >= data_.size()) return false;
    uint8_t b = data_[position_++];
    result |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      value = result;
      return true;
    }
  }
  return false;
}

bool TJdbgTableReader::Next() {
  uint32_t numbers[kMaxColumns] = {};
  for (int i = 0; i < columns_ && !ended_; ++i)
    ended_ = !ReadNumber(numbers[i]) || (i == 0 && numbers[0] == kJdbgEndMarker);
  if (ended_) return false;
  startDelta_ = numbers[0];
  for (int i = 0; i < columns_; ++i) values_[i] += numbers[i];
  return true;
}

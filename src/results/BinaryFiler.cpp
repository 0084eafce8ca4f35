/*
 * Stores values as a tag byte followed by the value's bytes in little-endian order, and reads them
 * back. Names are not stored and WriteBinary adds no tag, so the reader must ask for the same
 * kinds in the same order as they were written; an unexpected tag raises EReadError. Integers and
 * strings are written in a form chosen by their value, and ReadInteger, ReadInt64 and ReadString
 * accept each form that their counterparts choose. Lists carry no count: vaList opens one and
 * vaNull closes it. Lengths found in the data are checked against the bytes left before memory is
 * set aside for them.
 */
#include "results/BinaryFiler.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/StrUtils.h"
#include "foundation/TextConv.h"

static_assert(std::endian::native == std::endian::little, "the binary form is written as laid out in memory");

namespace {

constexpr int kExtendedBias = 16383;
constexpr int kDoubleBias = 1023;

// The 80-bit extended format: 64-bit mantissa with an explicit integer bit, 15-bit exponent,
// sign; little-endian.
void DoubleToExtended(double value, uint8_t out[10]) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  // Moves the sign from bit 63 to bit 15, its place in the top 16-bit word.
  uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // Zero keeps both of these at 0 and only its sign is added below, so -0.0 survives the way there
  // and back.
  uint64_t mantissa = 0;
  int extendedExponent = 0;
  if (exponent == 0x7FF) {  // infinity or NaN
    extendedExponent = 0x7FFF;
    // The shift keeps a NaN's fraction bits; an infinity has only the integer bit set.
    mantissa = (uint64_t{1} << 63) | (fraction << 11);
  } else if (exponent == 0) {
    if (fraction != 0) {  // subnormal doubles are normal extended numbers
      // Moves the highest set bit up to bit 63 and lowers the exponent to match. The smallest
      // subnormal has fraction 1, so shift is 63 and the exponent -1011 - 63 + 16383 = 15309,
      // which stands for 2^-1074.
      int shift = std::countl_zero(fraction);
      mantissa = fraction << shift;
      extendedExponent = -1011 - shift + kExtendedBias;
    }
  } else {
    extendedExponent = exponent - kDoubleBias + kExtendedBias;
    // Puts the 52 fraction bits right below the integer bit, which a double only implies. For 1.5
    // bit 51 moves to 62, giving the mantissa 0xC000000000000000 with exponent 16383.
    mantissa = (uint64_t{1} << 63) | (fraction << 11);
  }
  std::memcpy(out, &mantissa, 8);
  uint16_t top = static_cast<uint16_t>(sign | extendedExponent);
  std::memcpy(out + 8, &top, 2);
}

double ExtendedToDouble(const uint8_t in[10]) {
  uint64_t mantissa;
  uint16_t top;
  std::memcpy(&mantissa, in, 8);
  std::memcpy(&top, in + 8, 2);
  bool negative = (top & 0x8000) != 0;
  int exponent = top & 0x7FFF;
  double magnitude;
  if (exponent == 0x7FFF) {
    // The shift drops the explicit integer bit, so only the fraction decides between infinity and
    // NaN.
    magnitude = (mantissa << 1) == 0 ? std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::quiet_NaN();
  } else if (mantissa == 0) {
    magnitude = 0.0;
  } else {
    // The mantissa is taken as a whole number whose integer bit weighs 2^63, hence the 63
    // subtracted: 1.0 is 2^63 times 2^-63. A stored exponent of 0 has the same scale as 1.
    int unbiased = (exponent == 0 ? 1 : exponent) - kExtendedBias - 63;
    // The cast rounds mantissas of more than 53 significant bits. Those written from a double have
    // at most 53 and come back exactly; a magnitude beyond a double's range becomes infinity.
    magnitude = std::ldexp(static_cast<double>(mantissa), unbiased);
  }
  return negative ? -magnitude : magnitude;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// -- writer ---------------------------------------------------------------------------------

void TBinaryWriter::WriteTagged(uint8_t tag, const void* bytes, size_t size) {
  // Room for the tag and at most 16 bytes, the size of a GUID, which is the largest value passed
  // here. Longer data is written separately after its tagged length.
  uint8_t buffer[1 + 16];
  buffer[0] = tag;
  std::memcpy(buffer + 1, bytes, size);
  stream_.WriteBuffer(buffer, 1 + size);
}

void TBinaryWriter::WriteBinary(std::string_view, const void* buffer, size_t size) {
  stream_.WriteBuffer(buffer, size);
}

void TBinaryWriter::WriteVersion(int32_t version) { WriteInteger({}, version); }

void TBinaryWriter::WriteInteger(std::string_view name, int32_t value) {
  // Takes the narrowest signed form that holds the value: 127 needs two bytes with its tag, 128
  // already three, 40000 five.
  if (value >= -128 && value <= 127) {
    int8_t v = static_cast<int8_t>(value);
    WriteTagged(vaInt8, &v, 1);
  } else if (value >= -32768 && value <= 32767) {
    int16_t v = static_cast<int16_t>(value);
    WriteTagged(vaInt16, &v, 2);
  } else {
    WriteTagged(vaInt32, &value, 4);
  }
}

void TBinaryWriter::WriteInt64(std::string_view name, int64_t value) {
  // Values that fit 32 bits go on to the narrower forms, so vaInt64 appears only for those outside
  // that range.
  if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
    WriteInteger(name, static_cast<int32_t>(value));
  else
    WriteTagged(vaInt64, &value, 8);
}

void TBinaryWriter::WriteBoolean(std::string_view, bool value) {
  // The tag is the value itself; no bytes follow it.
  uint8_t tag = value ? vaTrue : vaFalse;
  stream_.WriteBuffer(&tag, 1);
}

void TBinaryWriter::WriteChar(std::string_view name, char16_t value) {
  // Stored as a string of one character, which ReadChar checks for when reading it back.
  WriteString(name, Utf16ToUtf8(std::u16string_view(&value, 1)));
}

void TBinaryWriter::WriteAnsiString(std::string_view, std::string_view bytes) {
  // The one-byte length reaches 255; from 256 bytes on the length takes four.
  if (bytes.size() < 256) {
    uint8_t length = static_cast<uint8_t>(bytes.size());
    WriteTagged(vaString, &length, 1);
  } else {
    uint32_t length = static_cast<uint32_t>(bytes.size());
    WriteTagged(vaLString, &length, 4);
  }
  stream_.WriteBuffer(bytes.data(), bytes.size());
}

void TBinaryWriter::WriteStream(std::string_view name, TStream& stream) {
  // Copies from the stream's current position, not from its start, and leaves the stream at its
  // end. A position past the end counts as nothing left.
  int64_t left = stream.Size() - stream.Position();
  std::string bytes(static_cast<size_t>(std::max<int64_t>(left, 0)), '\0');
  stream.ReadBuffer(bytes.data(), bytes.size());
  WriteAnsiString(name, bytes);
}

void TBinaryWriter::WriteString(std::string_view name, std::string_view text) {
  // ASCII bytes mean the same as ANSI and as UTF-8, so such text can take the 8-bit form with its
  // shorter length.
  if (IsAscii(text)) {
    WriteAnsiString(name, text);
    return;
  }
  // Invalid UTF-8 is stored as the replacement characters it reads as.
  std::u16string utf16 = Utf8ToUtf16(text);
  std::string utf8 = IsValidUtf8(text) ? std::string(text) : Utf16ToUtf8(utf16);
  // Takes the smaller form, and the wide one on a tie. "naïve" is 6 bytes in UTF-8 against 10 and
  // goes as UTF-8; "é" is 2 against 2 and goes wide. The length counts bytes for UTF-8 but 16-bit
  // units for wide text.
  if (utf8.size() < 2 * utf16.size()) {
    uint32_t length = static_cast<uint32_t>(utf8.size());
    WriteTagged(vaUTF8String, &length, 4);
    stream_.WriteBuffer(utf8.data(), utf8.size());
  } else {
    uint32_t count = static_cast<uint32_t>(utf16.size());
    WriteTagged(vaWString, &count, 4);
    stream_.WriteBuffer(utf16.data(), utf16.size() * 2);
  }
}

void TBinaryWriter::WriteWideString(std::string_view name, std::string_view text) { WriteString(name, text); }

void TBinaryWriter::WriteCurrency(std::string_view, int64_t value) { WriteTagged(vaCurrency, &value, 8); }

void TBinaryWriter::WriteSingle(std::string_view, float value) { WriteTagged(vaSingle, &value, 4); }

void TBinaryWriter::WriteFloat(std::string_view, double value) {
  uint8_t extended[10];
  DoubleToExtended(value, extended);
  WriteTagged(vaExtended, extended, 10);
}

void TBinaryWriter::WriteDate(std::string_view, double value) { WriteTagged(vaDate, &value, 8); }

void TBinaryWriter::WriteGUID(std::string_view, const TGUID& value) {
  // Copied field by field, so the stored layout does not depend on how the compiler lays out
  // TGUID. No length follows the tag; ReadGUID relies on there being exactly 16 bytes.
  uint8_t bytes[16];
  std::memcpy(bytes, &value.D1, 4);
  std::memcpy(bytes + 4, &value.D2, 2);
  std::memcpy(bytes + 6, &value.D3, 2);
  std::memcpy(bytes + 8, value.D4, 8);
  WriteTagged(vaBinary, bytes, 16);
}

void TBinaryWriter::BeginList(std::string_view) {
  uint8_t tag = vaList;
  stream_.WriteBuffer(&tag, 1);
}

void TBinaryWriter::EndList() {
  // This tag is what EndOfList looks for, so each BeginList needs its EndList, nested lists
  // included.
  uint8_t tag = vaNull;
  stream_.WriteBuffer(&tag, 1);
}

// -- reader ---------------------------------------------------------------------------------

namespace {

// 8-bit text in UTF-8; ASCII, what nearly every stored name is, needs no conversion or copy.
std::string AnsiText(std::string bytes) {
  // Gathers the bits of all bytes, eight at a time, so that one test at the end shows whether any
  // byte was 0x80 or above. memcpy is used because the data need not be aligned for a 64-bit read.
  uint64_t highBits = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    highBits |= word;
  }
  // The up to seven bytes left over go into the lowest byte, which the mask covers too.
  for (; i < bytes.size(); ++i) highBits |= static_cast<uint8_t>(bytes[i]);
  return (highBits & 0x8080808080808080ull) == 0 ? bytes : AnsiToUtf8(bytes);
}

}  // namespace

// memory_ stays null for any other kind of stream; the methods below then use the general stream
// calls.
TBinaryReader::TBinaryReader(TStream& stream) : TVirtualReader(stream), memory_(dynamic_cast<TMemoryStream*>(&stream)) {}

void TBinaryReader::RaiseDataEnds() const {
  throw EReadError(Format("%s, read error: the data ends inside a value", ClassName()));
}

template <class T>
T TBinaryReader::ReadLE() {
  T value;
  ReadBytes(&value, sizeof value);
  return value;
}

size_t TBinaryReader::CheckedByteCount(int64_t count, size_t itemSize) {
  // Dividing the bytes left, rather than multiplying the count, cannot overflow. With 10 bytes
  // left and items of 2, a count of 5 passes and 6 raises. Callers size their buffers with the
  // result, so a damaged length raises before it can ask for a huge allocation.
  int64_t left = memory_ ? static_cast<int64_t>(memory_->Remaining()) : stream_.Size() - stream_.Position();
  if (count < 0 || left < 0 || static_cast<uint64_t>(count) > static_cast<uint64_t>(left) / itemSize)
    throw EReadError(Format("%s, read error: %lld items of %u bytes do not fit in the %lld bytes left",
                            ClassName(), static_cast<long long>(count), static_cast<unsigned>(itemSize),
                            static_cast<long long>(std::max<int64_t>(left, 0))));
  return static_cast<size_t>(count) * itemSize;
}

uint8_t TBinaryReader::ReadTag() { return ReadLE<uint8_t>(); }

uint8_t TBinaryReader::PeekTag() {
  uint8_t tag;
  // Looks at the byte without moving. Otherwise the tag is read and the position set back by one,
  // which needs a stream that can seek.
  if (memory_ && memory_->PeekByte(tag)) return tag;
  tag = ReadTag();
  stream_.Seek(-1, TSeekOrigin::Current);
  return tag;
}

void TBinaryReader::RaiseTypeError(uint8_t expected, uint8_t found) const {
  throw EReadError(Format("%s, read type error: expected %s, encountered %s", ClassName(),
                          ValueTypeName(expected).c_str(), ValueTypeName(found).c_str()));
}

int64_t TBinaryReader::ReadSignExtended(uint8_t tag) {
  // The caller must have checked the tag, as anything but the two smaller ones is read as 32 bits.
  // The signed types keep the sign: a byte 0xFF becomes -1.
  switch (tag) {
    case vaInt8: return ReadLE<int8_t>();
    case vaInt16: return ReadLE<int16_t>();
    default: return ReadLE<int32_t>();
  }
}

std::string TBinaryReader::ReadBytesAsString(size_t length) {
  if (memory_) {
    CheckedByteCount(static_cast<int64_t>(length), 1);
    // The string is built straight from the memory stream's bytes, without first filling a buffer
    // with zeros as the general path does.
    std::span<const uint8_t> taken = memory_->Take(length);
    return {reinterpret_cast<const char*>(taken.data()), taken.size()};
  }
  std::string bytes(CheckedByteCount(static_cast<int64_t>(length), 1), '\0');
  ReadBytes(bytes.data(), bytes.size());
  return bytes;
}

std::string TBinaryReader::ReadUnicodeBody(uint8_t tag) {
  uint32_t count = ReadLE<uint32_t>();
  if (tag == vaUTF8String) {
    std::string utf8 = ReadBytesAsString(count);
    // Invalid UTF-8 is passed through UTF-16, the same treatment WriteString gives it, so both
    // directions agree on the text.
    return IsValidUtf8(utf8) ? utf8 : Utf16ToUtf8(Utf8ToUtf16(utf8));
  }
  // Here the count is in 16-bit units; the check returns bytes, hence the division.
  std::u16string utf16(CheckedByteCount(count, 2) / 2, u'\0');
  ReadBytes(utf16.data(), utf16.size() * 2);
  return Utf16ToUtf8(utf16);
}

void TBinaryReader::ReadBinary(std::string_view, void* buffer, size_t size) { ReadBytes(buffer, size); }

int32_t TBinaryReader::ReadVersion() { return ReadInteger({}); }

int32_t TBinaryReader::ReadInteger(std::string_view) {
  uint8_t tag = ReadTag();
  // A 64-bit value is refused whatever its size, but one that WriteInt64 stored in a narrower form
  // can be read here.
  if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32) RaiseTypeError(vaInt32, tag);
  return static_cast<int32_t>(ReadSignExtended(tag));
}

int64_t TBinaryReader::ReadInt64(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag == vaInt64) return ReadLE<int64_t>();
  if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32) RaiseTypeError(vaInt64, tag);
  return ReadSignExtended(tag);
}

bool TBinaryReader::ReadBoolean(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag != vaFalse && tag != vaTrue) RaiseTypeError(vaTrue, tag);
  return tag == vaTrue;
}

char16_t TBinaryReader::ReadChar(std::string_view name) {
  std::u16string text = Utf8ToUtf16(ReadString(name));
  // Counts UTF-16 units, so an empty string is refused, and so is a character that takes a
  // surrogate pair.
  if (text.size() != 1) RaiseTypeError(vaInt8, vaString);
  return text[0];
}

std::string TBinaryReader::ReadAnsiString(std::string_view) {
  uint8_t tag = ReadTag();
  switch (tag) {
    case vaString: return ReadBytesAsString(ReadLE<uint8_t>());
    case vaLString:
    // The stored bytes are returned as they are, without the conversion or validity check that
    // ReadString applies.
    case vaUTF8String: return ReadBytesAsString(ReadLE<uint32_t>());
    default: RaiseTypeError(vaString, tag);
  }
}

std::string TBinaryReader::ReadString(std::string_view) {
  uint8_t tag = ReadTag();
  switch (tag) {
    case vaString: return AnsiText(ReadBytesAsString(ReadLE<uint8_t>()));
    case vaLString: return AnsiText(ReadBytesAsString(ReadLE<uint32_t>()));
    case vaWString:
    case vaUTF8String: return ReadUnicodeBody(tag);
    default: RaiseTypeError(vaString, tag);
  }
}

std::string TBinaryReader::ReadWideString(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag != vaWString && tag != vaUTF8String) RaiseTypeError(vaWString, tag);
  return ReadUnicodeBody(tag);
}

int64_t TBinaryReader::ReadCurrency(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag != vaCurrency) RaiseTypeError(vaCurrency, tag);
  return ReadLE<int64_t>();
}

float TBinaryReader::ReadSingle(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag != vaSingle) RaiseTypeError(vaSingle, tag);
  return ReadLE<float>();
}

double TBinaryReader::ReadFloat(std::string_view) {
  uint8_t tag = ReadTag();
  // WriteFloat produces only vaExtended; the two narrower forms are accepted as well and widen
  // without loss.
  switch (tag) {
    case vaExtended: {
      uint8_t extended[10];
      ReadBytes(extended, 10);
      return ExtendedToDouble(extended);
    }
    case vaSingle: return ReadLE<float>();
    case vaDouble: return ReadLE<double>();
    default: RaiseTypeError(vaExtended, tag);
  }
}

double TBinaryReader::ReadDate(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag != vaDate) RaiseTypeError(vaDate, tag);
  return ReadLE<double>();
}

TGUID TBinaryReader::ReadGUID(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag != vaBinary) RaiseTypeError(vaBinary, tag);
  TGUID guid;
  // Must follow the field order and sizes of WriteGUID.
  guid.D1 = ReadLE<uint32_t>();
  guid.D2 = ReadLE<uint16_t>();
  guid.D3 = ReadLE<uint16_t>();
  ReadBytes(guid.D4, 8);
  return guid;
}

void TBinaryReader::ReadListBegin(std::string_view) {
  uint8_t tag = ReadTag();
  if (tag != vaList) RaiseTypeError(vaList, tag);
}

void TBinaryReader::ReadListEnd() {
  uint8_t tag = ReadTag();
  if (tag != vaNull) RaiseTypeError(vaNull, tag);
}

// Leaves the closing tag in place. A reading loop runs until this is true and must then call
// ReadListEnd to consume it.
bool TBinaryReader::EndOfList() { return PeekTag() == vaNull; }

// The binary form of value streams: results files and in-memory copies of stored objects.
#pragma once

#include "results/ValueStreams.h"

// Each value is one tag byte (TValueType) and its bytes, numbers little-endian:
//   integers     2 + 1 byte, 3 + 2 bytes or 4 + 4 bytes, the shortest that holds the value;
//                19 + 8 bytes for a 64-bit value that needs them
//   booleans     8 false, 9 true
//   8-bit text   6 + 1-byte length, or 12 + 4-byte length, then the bytes
//   text         ASCII as 8-bit text; otherwise 20 + 4-byte length + UTF-8 when that takes
//                fewer than two bytes per UTF-16 code unit, else 18 + 4-byte count + UTF-16LE
//   currency 16 + 8 bytes, single 15 + 4, extended 5 + 10, date 17 + 8 (double),
//   double 21 + 8, GUID 10 + 16
//   lists        1 opens, 0 (vaNull) closes; objects and names add nothing
//   raw blocks   the bytes alone, no tag, no length
class TBinaryWriter : public TVirtualWriter {
 public:
  using TVirtualWriter::TVirtualWriter;
  const char* ClassName() const override { return "TBinaryWriter"; }

  void WriteBinary(std::string_view name, const void* buffer, size_t size) override;
  void WriteVersion(int32_t version) override;
  void WriteInteger(std::string_view name, int32_t value) override;
  void WriteInt64(std::string_view name, int64_t value) override;
  void WriteBoolean(std::string_view name, bool value) override;
  void WriteChar(std::string_view name, char16_t value) override;
  void WriteAnsiString(std::string_view name, std::string_view bytes) override;
  void WriteStream(std::string_view name, TStream& stream) override;
  void WriteString(std::string_view name, std::string_view text) override;
  void WriteWideString(std::string_view name, std::string_view text) override;
  void WriteCurrency(std::string_view name, int64_t value) override;
  void WriteSingle(std::string_view name, float value) override;
  void WriteFloat(std::string_view name, double value) override;
  void WriteDate(std::string_view name, double value) override;
  void WriteGUID(std::string_view name, const TGUID& value) override;
  void BeginList(std::string_view name) override;
  void EndList() override;
  void BeginObject(std::string_view name, std::string_view className) override {}
  void EndObject() override {}

 private:
  void WriteTagged(uint8_t tag, const void* bytes, size_t size);
};

// Accepts the forms above; a value of another kind raises
// EReadError "TBinaryReader, read type error: expected <tag>, encountered <tag>".
class TBinaryReader : public TVirtualReader {
 public:
  explicit TBinaryReader(TStream& stream);
  const char* ClassName() const override { return "TBinaryReader"; }

  void ReadBinary(std::string_view name, void* buffer, size_t size) override;
  uint8_t PeekTag() override;
  int32_t ReadVersion() override;
  int32_t ReadInteger(std::string_view name) override;
  int64_t ReadInt64(std::string_view name) override;
  bool ReadBoolean(std::string_view name) override;
  char16_t ReadChar(std::string_view name) override;
  std::string ReadAnsiString(std::string_view name) override;
  std::string ReadString(std::string_view name) override;
  std::string ReadWideString(std::string_view name) override;
  int64_t ReadCurrency(std::string_view name) override;
  float ReadSingle(std::string_view name) override;
  double ReadFloat(std::string_view name) override;
  double ReadDate(std::string_view name) override;
  TGUID ReadGUID(std::string_view name) override;
  void ReadListBegin(std::string_view name) override;
  void ReadListEnd() override;
  bool EndOfList() override;
  void ReadObjectBegin(std::string_view name) override {}
  void ReadObjectEnd() override {}

  // The byte size of count items of itemSize bytes, once it is known that the data holds
  // them: a damaged count gives EReadError, not a huge allocation.
  size_t CheckedByteCount(int64_t count, size_t itemSize);

 private:
  uint8_t ReadTag();
  void ReadBytes(void* buffer, size_t size) {
    if (memory_ ? !memory_->ReadExact(buffer, size) : size != 0 && stream_.Read(buffer, size) != size) RaiseDataEnds();
  }
  [[noreturn]] void RaiseDataEnds() const;
  template <class T>
  T ReadLE();
  int64_t ReadSignExtended(uint8_t tag);
  std::string ReadBytesAsString(size_t length);
  // The text of a 20 or 18 value whose tag was read.
  std::string ReadUnicodeBody(uint8_t tag);
  [[noreturn]] void RaiseTypeError(uint8_t expected, uint8_t found) const;

  // Results files are read from memory: values are then taken without virtual calls.
  TMemoryStream* memory_;
};

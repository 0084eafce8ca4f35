// A bounds-checked reader over a byte span: every read says whether the bytes were there,
// so a damaged offset or length in a file can never reach outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "foundation/LittleEndian.h"

class TByteCursor {
 public:
  explicit TByteCursor(std::span<const uint8_t> data, size_t position = 0)
      : data_(data), position_(position) {}

  std::span<const uint8_t> Data() const { return data_; }
  size_t Position() const { return position_; }
  // Bytes from the position to the end; 0 when the position lies past the end.
  size_t Remaining() const { return position_ < data_.size() ? data_.size() - position_ : 0; }
  bool Has(uint64_t count) const { return count <= Remaining(); }
  // False (position unchanged) when the new position lies past the end.
  bool Seek(uint64_t position) {
    if (position > data_.size()) return false;
    position_ = static_cast<size_t>(position);
    return true;
  }
  bool Skip(uint64_t count) { return Has(count) && Seek(position_ + count); }

  bool ReadU8(uint8_t& value) {
    if (!Has(1)) return false;
    value = data_[position_++];
    return true;
  }
  bool ReadU16(uint16_t& value) {
    if (!Has(2)) return false;
    value = GetLe16(data_.data() + position_);
    position_ += 2;
    return true;
  }
  bool ReadU32(uint32_t& value) {
    if (!Has(4)) return false;
    value = GetLe32(data_.data() + position_);
    position_ += 4;
    return true;
  }
  // count bytes in place, or false.
  bool ReadBytes(uint64_t count, std::span<const uint8_t>& bytes) {
    if (!Has(count)) return false;
    bytes = data_.subspan(position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
    return true;
  }
  // A plain on-disk struct copied from the bytes (the formats read this way are
  // little-endian, as are both hosts).
  template <typename T>
  bool ReadStruct(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (!Has(sizeof(T))) return false;
    std::memcpy(&value, data_.data() + position_, sizeof(T));
    position_ += sizeof(T);
    return true;
  }

  // Reads at an absolute position without moving; 0 when outside.
  static uint16_t Le16At(std::span<const uint8_t> data, uint64_t at) {
    return at + 2 <= data.size() ? GetLe16(data.data() + at) : 0;
  }
  static uint32_t Le32At(std::span<const uint8_t> data, uint64_t at) {
    return at + 4 <= data.size() ? GetLe32(data.data() + at) : 0;
  }

 private:
  std::span<const uint8_t> data_;
  size_t position_;
};

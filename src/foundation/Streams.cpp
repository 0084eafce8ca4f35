/*
 * Implements exact-count transfers, stream copying, the two memory streams and the whole-file
 * helpers. ReadBuffer, WriteBuffer, CopyFrom and the default Size are built on the virtual Read,
 * Write and Seek, so a subclass need only supply those three. Both memory streams keep a single
 * position, moved by reading and seeking alike, and share SeekTarget.
 */
#include "foundation/Streams.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exceptions.h"

int64_t TStream::Size() {
  int64_t position = Seek(0, TSeekOrigin::Current);
  int64_t size = Seek(0, TSeekOrigin::End);
  Seek(position, TSeekOrigin::Beginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, size_t count) {
  // A count of zero skips the virtual call, so buffer may then be null, as data() of an empty
  // vector can be.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    // Size puts the position back to 0, so the copy starts at the first byte.
    count = source.Size();
  }
  uint8_t buffer[65536];
  int64_t left = count;
  while (left > 0) {
    // 150000 bytes go as 65536, 65536 and 18928. A short read or write throws, with the earlier
    // pieces already written.
    size_t piece = static_cast<size_t>(std::min<int64_t>(left, sizeof buffer));
    source.ReadBuffer(buffer, piece);
    WriteBuffer(buffer, piece);
    left -= static_cast<int64_t>(piece);
  }
  return count;
}

namespace {
// New position for a seek over a buffer of the given size; negative results clamp to 0.
size_t SeekTarget(int64_t offset, TSeekOrigin origin, size_t position, size_t size) {
  int64_t base = origin == TSeekOrigin::Beginning ? 0
                 : origin == TSeekOrigin::Current ? static_cast<int64_t>(position)
                                                  : static_cast<int64_t>(size);
  int64_t target = base + offset;
  // There is no upper limit: past the end, Read returns 0 and the position stays where it was put.
  return target < 0 ? 0 : static_cast<size_t>(target);
}
}  // namespace

size_t TMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= bytes_.size()) return 0;
  size_t n = std::min(count, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;
  // Writing 4 bytes at position 10 of a 6-byte stream grows it to 14, with zeros in bytes 6 to 9.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = SeekTarget(offset, origin, position_, bytes_.size());
  return static_cast<int64_t>(position_);
}

size_t TReadOnlyMemoryStream::Read(void* buffer, size_t count) {
  if (position_ >= bytes_.size()) return 0;
  size_t n = std::min(count, bytes_.size() - position_);
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

int64_t TReadOnlyMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = SeekTarget(offset, origin, position_, bytes_.size());
  return static_cast<int64_t>(position_);
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName) {
  TFileStream file(fileName, TFileMode::OpenRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
  // A file that has shrunk since Size was taken raises EReadError here.
  file.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

void WriteFileBytes(const std::string& fileName, std::span<const uint8_t> bytes) {
  TFileStream file(fileName, TFileMode::Create);
  file.WriteBuffer(bytes.data(), bytes.size());
}

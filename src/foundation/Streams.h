// Byte streams: an abstract stream, memory streams and file streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

enum class TSeekOrigin { Beginning, Current, End };

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to count bytes; returns how many were read.
  virtual size_t Read(void* buffer, size_t count) = 0;
  virtual size_t Write(const void* buffer, size_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }
  // Exactly count bytes, or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);
  // Copies count bytes from source (all of it from the start when count is 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

  void SetSize(size_t size) { bytes_.resize(size); }
  void Clear() { bytes_.clear(), position_ = 0; }
  // Read and its checks without a virtual call, for readers that know the stream is in
  // memory: all count bytes, or none and false.
  bool ReadExact(void* buffer, size_t count) {
    if (count == 0) return true;  // the buffer may then be null, which memcpy does not allow
    if (count > Remaining()) return false;
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return true;
  }
  size_t Remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }
  // The next count bytes, moving past them; empty (and not moving) when fewer remain.
  std::span<const uint8_t> Take(size_t count) {
    if (count > Remaining()) return {};
    std::span<const uint8_t> taken(bytes_.data() + position_, count);
    position_ += count;
    return taken;
  }
  // The next byte without moving; false at the end.
  bool PeekByte(uint8_t& byte) const {
    if (position_ >= bytes_.size()) return false;
    byte = bytes_[position_];
    return true;
  }
  const uint8_t* Memory() const { return bytes_.data(); }
  std::span<const uint8_t> Bytes() const { return bytes_; }
  std::vector<uint8_t>& Buffer() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// Reads a borrowed span of bytes without copying it.
class TReadOnlyMemoryStream : public TStream {
 public:
  explicit TReadOnlyMemoryStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
};

enum class TFileMode {
  Create,     // create or truncate, read and write
  OpenRead,   // existing file, read only, others may read
  OpenReadShared,  // existing file, read only, others may read and write
  OpenWrite,  // existing file, read and write
};

class TFileStream : public TStream {
 public:
  // Raises EFOpenError-like EOSError texts: "Cannot create file \"%s\". <system message>"
  // or "Cannot open file \"%s\". <system message>".
  TFileStream(const std::string& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Pushes written data to the disk (fsync / FlushFileBuffers); raises EOSError on failure.
  void Flush();
  const std::string& FileName() const { return fileName_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string fileName_;
};

// Whole-file helpers.
std::vector<uint8_t> ReadFileBytes(const std::string& fileName);
void WriteFileBytes(const std::string& fileName, std::span<const uint8_t> bytes);

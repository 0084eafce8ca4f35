// A whole file mapped read-only into memory. While it is mapped, others may read the file
// but not write it (on Windows; POSIX has no such lock).
#pragma once

#include <cstdint>
#include <span>
#include <string>

class TFileMapping {
 public:
  // Raises EOSError with the system's text when the file cannot be opened, and
  // "Failed to create FileMapping", "Failed to create FileMappingView" or
  // "Failed to obtain size of file", each followed by "\nWin32: <message> (<code>)", when it
  // cannot be mapped. An empty file cannot be mapped.
  explicit TFileMapping(const std::string& fileName);
  ~TFileMapping();
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  intptr_t file_ = -1;     // file descriptor or HANDLE
  [[maybe_unused]] intptr_t mapping_ = 0;  // mapping HANDLE on Windows
};

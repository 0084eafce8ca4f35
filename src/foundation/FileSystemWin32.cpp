/*
 * Implements the file functions on the Win32 wide-character API, converting names with ToWide at
 * each call that takes one. The existence, size and age queries share one attribute lookup and
 * open no file. TFileStream and TFileMapping instead hold handles from constructor to destructor,
 * and their constructors throw when the system refuses. The plain functions report failure through
 * their result: false, -1 or a substitute value.
 */
#include <windows.h>

#include "foundation/Exceptions.h"
#include "foundation/FileMapping.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"
#include "foundation/SystemError.h"
#include "foundation/Win32Text.h"

char PathDelimiter() { return '\\'; }

namespace {
bool Attributes(const std::string& name, WIN32_FILE_ATTRIBUTE_DATA& data) {
  // Leaves data unset when the lookup fails, so callers must test the result before reading a
  // field.
  return GetFileAttributesExW(ToWide(name).c_str(), GetFileExInfoStandard, &data) != 0;
}
}  // namespace

bool FileExists(const std::string& fileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return Attributes(fileName, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& dirName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return Attributes(dirName, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsDirectoryLink(const std::string& dirName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  return Attributes(dirName, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool RemoveFile(const std::string& fileName) { return DeleteFileW(ToWide(fileName).c_str()) != 0; }

bool RenameFile(const std::string& oldName, const std::string& newName) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy. The
  // write-through flag delays the return until the move has reached the disk, which SafeSaveFile's
  // sequence of renames benefits from.
  return MoveFileExW(ToWide(oldName).c_str(), ToWide(newName).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool CreateDirectories(const std::string& dirName) {
  // An empty name gives false, an existing directory true, both without creating anything.
  if (dirName.empty() || DirectoryExists(dirName)) return !dirName.empty();
  std::string parent = ExtractFilePath(dirName.substr(0, dirName.size() - (IsPathDelimiter(dirName.back()) ? 1 : 0)));
  // Parents are made first because CreateDirectoryW adds only the last level. Requiring a shorter
  // parent guarantees the recursion ends.
  if (!parent.empty() && parent.size() < dirName.size()) CreateDirectories(parent);
  // The result is ignored: the check below decides, so a directory that another process made in
  // the meantime counts as success.
  CreateDirectoryW(ToWide(dirName).c_str(), nullptr);
  return DirectoryExists(dirName);
}

int64_t FileSize(const std::string& fileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(fileName, data)) return -1;
  // The high half is widened before the shift, and the unsigned low half adds no sign bits: high 1
  // and low 5 give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int64_t FileAgeSeconds(const std::string& fileName) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(fileName, data)) return -1;
  int64_t ticks = (static_cast<int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // For example, 116444736000000000 ticks are 11644473600 seconds, giving 0, the start of 1970.
  // The result is a point in time, not an elapsed span.
  return ticks / 10000000 - 11644473600LL;  // 100 ns ticks since 1601 -> seconds since 1970
}

// Windows file names ignore letter case already.
std::string FindSiblingWithExtension(const std::string& fileName, std::string_view extension) {
  std::string wanted = ChangeFileExt(fileName, extension);
  return FileExists(wanted) ? wanted : std::string();
}

struct TFileStream::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

TFileStream::TFileStream(const std::string& fileName, TFileMode mode)
    : handle_(std::make_unique<Handle>()), fileName_(fileName) {
  bool readOnly = mode == TFileMode::OpenRead || mode == TFileMode::OpenReadShared;
  DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // OpenRead keeps writers out while the stream is open, OpenReadShared admits them, and the
  // writing modes share with nobody.
  DWORD share = mode == TFileMode::OpenRead         ? FILE_SHARE_READ
                : mode == TFileMode::OpenReadShared ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                    : 0;
  DWORD disposition = mode == TFileMode::Create ? CREATE_ALWAYS : OPEN_EXISTING;
  handle_->file = CreateFileW(ToWide(fileName).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_->file == INVALID_HANDLE_VALUE) {
    // Fetched before the message is built, since later system calls may replace the thread's last
    // error.
    uint32_t code = GetLastError();
    const char* what = mode == TFileMode::Create ? "Cannot create file" : "Cannot open file";
    throw EOSError(Format("%s \"%s\". %s", what, fileName.c_str(), SysErrorMessage(code).c_str()), code);
  }
}

TFileStream::~TFileStream() {
  if (handle_ && handle_->file != INVALID_HANDLE_VALUE) CloseHandle(handle_->file);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    // ReadFile takes a 32-bit count, so large requests go in pieces of at most 1 GiB; 3 GiB needs
    // at least three calls.
    DWORD piece = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30)), read = 0;
    // Success with zero bytes means end of file. A failure ends the loop too, so the caller sees
    // just a short count in both cases.
    if (!ReadFile(handle_->file, static_cast<char*>(buffer) + done, piece, &read, nullptr) || read == 0) break;
    done += read;
  }
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30)), written = 0;
    // Stopping here leaves the system's error in place for TFileOperations::Write, which raises it
    // on a short count.
    if (!WriteFile(handle_->file, static_cast<const char*>(buffer) + done, piece, &written, nullptr) || written == 0)
      break;
    done += written;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  DWORD method = origin == TSeekOrigin::Beginning ? FILE_BEGIN : origin == TSeekOrigin::Current ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(handle_->file, distance, &result, method)) return -1;
  return result.QuadPart;
}

void TFileStream::Flush() {
  // FlushFileBuffers needs write access, so a stream opened for reading raises here.
  if (!FlushFileBuffers(handle_->file)) RaiseLastOSError();
}

TFileMapping::TFileMapping(const std::string& fileName) {
  HANDLE file = CreateFileW(ToWide(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseLastOSError();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    // Saved first because CloseHandle may overwrite the last error.
    uint32_t code = GetLastError();
    CloseHandle(file);
    RaiseWin32Error("Failed to obtain size of file", code);
  }
  // Zero sizes mean the file's current length. Windows refuses to map an empty file, so one raises
  // here.
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) {
    uint32_t code = GetLastError();
    CloseHandle(file);
    RaiseWin32Error("Failed to create FileMapping", code);
  }
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) {
    uint32_t code = GetLastError();
    CloseHandle(mapping);
    CloseHandle(file);
    RaiseWin32Error("Failed to create FileMappingView", code);
  }
  // Stored only after every step succeeded: a constructor that throws gets no destructor call, so
  // each failure path above closes its own handles.
  file_ = reinterpret_cast<intptr_t>(file);
  mapping_ = reinterpret_cast<intptr_t>(mapping);
  data_ = static_cast<const uint8_t*>(view);
  size_ = static_cast<size_t>(size.QuadPart);
}

TFileMapping::~TFileMapping() {
  // Released in reverse order of acquisition; -1 is INVALID_HANDLE_VALUE as an integer.
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != 0) CloseHandle(reinterpret_cast<HANDLE>(mapping_));
  if (file_ != -1) CloseHandle(reinterpret_cast<HANDLE>(file_));
}

std::string TemporaryFolder() {
  wchar_t path[MAX_PATH + 2];
  DWORD length = GetTempPathW(MAX_PATH + 2, path);
  // On success the length excludes the terminator, so it is at most MAX_PATH + 1; a larger value
  // is the size needed, with path not filled. Either failure falls back to the current directory.
  if (length == 0 || length > MAX_PATH + 1) return IncludeTrailingPathDelimiter(".");
  return IncludeTrailingPathDelimiter(FromWide(std::wstring_view(path, length)));
}

/*
 * Implements the file queries, the file stream and the read-only mapping on POSIX calls. Queries
 * and simple operations report failure through their result, while opening a stream or mapping a
 * file raises an exception carrying the system's error code. Streams and mappings own their
 * descriptors and release them in their destructors.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "foundation/Exceptions.h"
#include "foundation/FileMapping.h"
#include "foundation/FileSystem.h"
#include "foundation/Streams.h"
#include "foundation/StrUtils.h"
#include "foundation/SystemError.h"

char PathDelimiter() { return '/'; }

bool FileExists(const std::string& fileName) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts, while a directory or a device
  // does not.
  return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& dirName) {
  struct stat st;
  return ::stat(dirName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDirectoryLink(const std::string& dirName) {
  struct stat st;
  // lstat looks at the link itself; stat would describe its target and never report a link.
  return ::lstat(dirName.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool RemoveFile(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

bool RenameFile(const std::string& oldName, const std::string& newName) {
  return ::rename(oldName.c_str(), newName.c_str()) == 0;
}

bool CreateDirectories(const std::string& dirName) {
  std::error_code ec;
  std::filesystem::create_directories(dirName, ec);
  // The outcome is judged by whether the directory is there now, because create_directories also
  // returns false when it existed already.
  return DirectoryExists(dirName);
}

int64_t FileSize(const std::string& fileName) {
  struct stat st;
  return ::stat(fileName.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int64_t FileAgeSeconds(const std::string& fileName) {
  struct stat st;
  return ::stat(fileName.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

std::string FindSiblingWithExtension(const std::string& fileName, std::string_view extension) {
  std::string wanted = ChangeFileExt(fileName, extension);
  // An exact match wins and saves reading the folder.
  if (FileExists(wanted)) return wanted;
  std::string dir = ExtractFilePath(fileName);
  std::string wantedName = ExtractFileName(wanted);
  // A bare file name has no folder part, so the current folder is read; the result is still built
  // from the empty dir and stays relative.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* entry = ::readdir(d)) {
    // The FileExists test passes over a directory that happens to have the wanted name.
    if (SameText(entry->d_name, wantedName) && FileExists(dir + entry->d_name)) {
      found = dir + entry->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

struct TFileStream::Handle {
  int fd = -1;
};

TFileStream::TFileStream(const std::string& fileName, TFileMode mode)
    : handle_(std::make_unique<Handle>()), fileName_(fileName) {
  // Only Create makes a missing file, and it empties an existing one; the other modes need the
  // file to exist.
  int flags = mode == TFileMode::Create ? (O_RDWR | O_CREAT | O_TRUNC)
              : mode == TFileMode::OpenRead || mode == TFileMode::OpenReadShared ? O_RDONLY
                                            : O_RDWR;
  // The permissions 0644 matter only when a file is created, and the umask can reduce them.
  // O_CLOEXEC keeps the descriptor out of programs started later by exec.
  handle_->fd = ::open(fileName.c_str(), flags | O_CLOEXEC, 0644);
  if (handle_->fd < 0) {
    // Fetched before the message is built, since calls made in between could change the system's
    // last error.
    uint32_t code = LastOSErrorCode();
    const char* what = mode == TFileMode::Create ? "Cannot create file" : "Cannot open file";
    throw EOSError(Format("%s \"%s\". %s", what, fileName.c_str(), SysErrorMessage(code).c_str()), code);
  }
}

TFileStream::~TFileStream() {
  if (handle_ && handle_->fd >= 0) ::close(handle_->fd);
}

size_t TFileStream::Read(void* buffer, size_t count) {
  size_t done = 0;
  // One read may deliver less than asked for, so the loop goes on until count bytes are there, the
  // file ends or an error occurs. A short result does not tell the last two apart.
  while (done < count) {
    ssize_t n = ::read(handle_->fd, static_cast<char*>(buffer) + done, count - done);
    // A signal interrupted the call before any data was transferred; it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle_->fd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // The caller sees a failure, such as a full disk, only as a result smaller than count.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::Beginning ? SEEK_SET : origin == TSeekOrigin::Current ? SEEK_CUR : SEEK_END;
  // Returns the new position from the start of the file, or -1 when lseek fails.
  return static_cast<int64_t>(::lseek(handle_->fd, static_cast<off_t>(offset), whence));
}

void TFileStream::Flush() {
  if (::fsync(handle_->fd) != 0) RaiseLastOSError();
}

TFileMapping::TFileMapping(const std::string& fileName) {
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseLastOSError();
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved before close, which may overwrite errno. The destructor does not run for a constructor
    // that throws, so each failure path closes the descriptor itself.
    uint32_t code = LastOSErrorCode();
    ::close(fd);
    RaiseWin32Error("Failed to obtain size of file", code);
  }
  // mmap rejects a length of zero, so an empty file is reported here with the same EINVAL.
  if (st.st_size == 0) {
    ::close(fd);
    RaiseWin32Error("Failed to create FileMapping", EINVAL);
  }
  void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) {
    uint32_t code = LastOSErrorCode();
    ::close(fd);
    RaiseWin32Error("Failed to create FileMappingView", code);
  }
  // The members are set only once everything has succeeded; from here on the destructor owns both
  // the view and the descriptor.
  file_ = fd;
  data_ = static_cast<const uint8_t*>(view);
  size_ = static_cast<size_t>(st.st_size);
}

TFileMapping::~TFileMapping() {
  if (data_ != nullptr) ::munmap(const_cast<uint8_t*>(data_), size_);
  if (file_ >= 0) ::close(static_cast<int>(file_));
}

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp.
  return IncludeTrailingPathDelimiter(dir && *dir ? dir : "/tmp");
}

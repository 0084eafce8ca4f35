/*
 * Runs a test's body in a forked child and brings its answer back through a pipe. The child first
 * sets itself up, with a mount namespace and a tmpfs when a size is given and fewer capabilities
 * when permissions are to hold, and runs the body only if that worked. Its answer is one letter, R
 * when the body ran or S when it did not, followed by the text. The parent reads to the end of the
 * pipe before it waits for the child, so an answer larger than the pipe's buffer cannot block
 * both.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Sandbox.h"

namespace {

// A write may take only part of the text, so the loop goes on from what was taken; an empty text
// succeeds without a write.
bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteToFile(const char* fileName, const std::string& text) {
  // Without O_CREAT a missing file is a failure, not a new file.
  int fd = ::open(fileName, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = WriteAll(fd, text);
  ::close(fd);
  return written;
}

// Reads errno, so it must come right after the call that failed.
std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A mount namespace of the child's own; where mounting needs more than the process has, a
// user namespace in which it is root gives it.
std::string EnterMountNamespace() {
  if (::unshare(CLONE_NEWNS) == 0) return {};
  // Both ids are read before unshare, since in a new user namespace without maps they no longer
  // read as the real ones.
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Failed("no mount namespace can be made here");
  // An unprivileged process may write gid_map only after setgroups is denied; if this write fails,
  // the one to gid_map tells.
  WriteToFile("/proc/self/setgroups", "deny");
  // Inside id, outside id, count: "0 1000 1" makes user 1000 root in the namespace and maps nobody
  // else.
  if (!WriteToFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteToFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return Failed("no user namespace can be made here");
  return {};
}

// Why the child cannot be set up, or "".
std::string Enter(const TSandbox& sandbox, const std::string& folder) {
  if (sandbox.FileSystemBytes > 0) {
    if (std::string failure = EnterMountNamespace(); !failure.empty()) return failure;
    // Mounts made from here on must not show outside the child.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Failed("mounts cannot be made private here");
    std::string size = "size=" + std::to_string(sandbox.FileSystemBytes);
    // The mount hides what the folder held and goes away with the child's namespace.
    if (::mount("tarvix-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
      return Failed("no small file system can be mounted here");
  }
  if (sandbox.ObeyPermissions) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 spreads the capability bits over two 32-bit words, so the kernel fills an array,
    // not one struct.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return Failed("the capabilities cannot be read");
    // Only the effective set is cleared, as file access is checked against it. CAP_DAC_OVERRIDE is
    // 1, so it clears bit 1 of word 0.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      data[capability / 32].effective &= ~(1u << (capability % 32));
    if (::syscall(SYS_capset, &header, data) != 0) return Failed("the capabilities cannot be given up");
  }
  return {};
}

}  // namespace

TSandboxRun RunInSandbox(const TSandbox& sandbox, const std::string& folder, const std::function<TSandboxRun()>& body) {
  int channel[2];
  // Close-on-exec keeps a program started by the body from holding the write end open, which would
  // keep the parent reading.
  if (::pipe2(channel, O_CLOEXEC) != 0) return {false, Failed("no pipe")};
  // The child must not write out what the parent has buffered.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return {false, Failed("no child process")};
  }
  if (child == 0) {
    ::close(channel[0]);
    std::string failure = Enter(sandbox, folder);
    TSandboxRun run = failure.empty() ? body() : TSandboxRun{false, failure};
    // The letter makes even an empty text a non-empty reply, so an empty reply means that the
    // child died before answering.
    WriteAll(channel[1], (run.Ran ? "R" : "S") + run.Text);
    // Nothing of the parent's (its temporary folders, the test framework's output) is the
    // child's to clean up.
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string reply;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Ran is true here so that a crash reaches the test as a result and does not pass for a sandbox
  // that cannot be had.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty())
    return {true, "the sandbox's process ended without an answer (status " + std::to_string(status) + ")"};
  return {reply[0] == 'R', reply.substr(1)};
}

uint32_t DiskFullError() { return ENOSPC; }
uint32_t AccessDeniedError() { return EACCES; }

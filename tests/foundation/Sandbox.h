// A piece of a test run in a child process of its own, where it can meet a full disk or a
// read-only folder for real: the child may mount a small file system over a folder, seen by
// no other process, and may give up root's right to ignore file permissions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct TSandbox {
  // The size of the file system mounted over the folder; 0 for none.
  size_t FileSystemBytes = 0;
  // File permissions hold even when the tests run as root.
  bool ObeyPermissions = false;
};

struct TSandboxRun {
  // False when the sandbox or what the body needed cannot be had here.
  bool Ran = false;
  // What the body observed, or why it could not run.
  std::string Text;
};

// The body runs over the folder, which must exist, and must not throw.
TSandboxRun RunInSandbox(const TSandbox& sandbox, const std::string& folder, const std::function<TSandboxRun()>& body);

// The system's error numbers of a full disk and of a denied access.
uint32_t DiskFullError();
uint32_t AccessDeniedError();

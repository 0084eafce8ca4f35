#include <windows.h>

#include "Sandbox.h"

// No file system can be mounted for one process here, and there is no root whose rights
// could be given up: the body runs in the test's own process.
TSandboxRun RunInSandbox(const TSandbox& sandbox, const std::string&, const std::function<TSandboxRun()>& body) {
  if (sandbox.FileSystemBytes > 0) return {false, "no small file system can be made for a test on Windows"};
  return body();
}

uint32_t DiskFullError() { return ERROR_DISK_FULL; }
uint32_t AccessDeniedError() { return ERROR_ACCESS_DENIED; }

// Starting a program from a test and collecting its exit code and standard output.
#pragma once

#include <windows.h>

#include <string>
#include <thread>

struct TProcessResult {
  bool Started = false;
  bool Finished = false;
  DWORD ExitCode = 0;
  std::string Output;
};

// The folder of the running test program, with a trailing backslash.
std::wstring TestProgramDir();
// Runs commandLine, waits up to timeoutMs; a program still running then is killed.
TProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs);

// A program started and left to run while the test does other things; its output is
// collected meanwhile. Finish waits for its end; one still running then is killed, as is one
// never waited for.
class TRunningProcess {
 public:
  explicit TRunningProcess(const std::wstring& commandLine);
  ~TRunningProcess();
  TRunningProcess(const TRunningProcess&) = delete;
  TRunningProcess& operator=(const TRunningProcess&) = delete;

  bool Started() const { return process_ != nullptr; }
  DWORD Id() const { return id_; }
  TProcessResult Finish(DWORD timeoutMs);

 private:
  HANDLE process_ = nullptr;
  HANDLE output_ = nullptr;
  DWORD id_ = 0;
  std::thread reader_;  // drains the output
  TProcessResult result_;
};

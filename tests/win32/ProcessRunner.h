// Starting a program from a test and collecting its exit code and standard output.
#pragma once

#include <windows.h>

#include <string>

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

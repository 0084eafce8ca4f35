/*
 * Starts child processes for tests and collects their standard output and error in one string. The
 * constructor launches the child on a pipe, and a thread appends what it reads to the stored
 * result; Finish waits for the child or kills it, then joins the thread. The output is complete
 * only after that join.
 */
#include "ProcessRunner.h"

#include <thread>
#include <vector>

std::wstring TestProgramDir() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

TRunningProcess::TRunningProcess(const std::wstring& commandLine) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&output_, &writeEnd, &inherit, 0)) return;
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info{};
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');
  result_.Started = CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &info) != 0;
  // The pipe reports its end only when every write handle is closed; left open, this one would
  // keep the reader waiting and Finish stuck in join.
  CloseHandle(writeEnd);
  if (!result_.Started) {
    CloseHandle(output_);
    output_ = nullptr;
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  id_ = info.dwProcessId;
  // Drain the pipe while the child runs, so that a talkative child never blocks.
  reader_ = std::thread([this] {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &read, nullptr) && read > 0) result_.Output.append(buffer, read);
  });
}

TRunningProcess::~TRunningProcess() {
  // A zero wait kills a child still running and joins the reader, as destroying a joinable
  // std::thread would terminate the program.
  if (process_) Finish(0);
}

TProcessResult TRunningProcess::Finish(DWORD timeoutMs) {
  if (!process_) return result_;
  result_.Finished = WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
  if (!result_.Finished) {
    TerminateProcess(process_, 1);
    // TerminateProcess can return before the process is gone, and until then the exit code could
    // read STILL_ACTIVE.
    WaitForSingleObject(process_, INFINITE);
  }
  GetExitCodeProcess(process_, &result_.ExitCode);
  reader_.join();
  CloseHandle(output_);
  CloseHandle(process_);
  output_ = nullptr;
  process_ = nullptr;
  return result_;
}

TProcessResult RunProcess(const std::wstring& commandLine, DWORD timeoutMs) {
  TRunningProcess process(commandLine);
  return process.Finish(timeoutMs);
}

// Proof that the Windows build runs for real: child processes, and windows on a display.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ProcessRunner.h"
#include "WindowTests.h"
#include "ui/MainForm.h"

namespace {

// Generous: where 32-bit code is emulated, starting a process takes seconds.
constexpr DWORD kProcessTimeoutMs = 180000;

TEST(Harness, ChildProcessExitCodeAndOutput) {
  // The inner quotes make "two words" a single argument, which the child prints without them.
  TProcessResult r = RunProcess(L"\"" + TestProgramDir() + L"EchoChild.exe\" one \"two words\"", kProcessTimeoutMs);
  ASSERT_TRUE(r.Started) << GetLastError();
  ASSERT_TRUE(r.Finished);
  EXPECT_EQ(r.ExitCode, 7u);
  // Only the first line is compared, since the child's newline can arrive as CR LF.
  EXPECT_EQ(r.Output.substr(0, r.Output.find_first_of("\r\n")), "child says: one two words");
}

TEST(Harness, MainFormOpensAndClosesCleanly) {
  SKIP_WITHOUT_WINDOWS();
  TMainForm form(GetModuleHandleW(nullptr));
  ASSERT_NE(form.Handle(), nullptr);
  form.Show(SW_SHOWNORMAL);
  wchar_t caption[64] = {};
  GetWindowTextW(form.Handle(), caption, 64);
  EXPECT_EQ(std::wstring(caption), L"Tarvix");
  EXPECT_TRUE(IsWindowVisible(form.Handle()));
  // Posted before the loop starts, the close waits in the queue; without it nothing here would end
  // RunMessageLoop and the test would hang.
  PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form.RunMessageLoop(), 0);
  EXPECT_EQ(form.Handle(), nullptr);
}

TEST(Harness, TarvixExeOpensItsWindowAndExitsOnClose) {
  SKIP_WITHOUT_WINDOWS();
  std::wstring commandLine = L"\"" + TestProgramDir() + L"Tarvix.exe\"";
  // CreateProcessW may write to its command line, so it gets a mutable, null-terminated copy.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  HWND window = nullptr;
  for (DWORD waited = 0; window == nullptr && waited < kProcessTimeoutMs; waited += 100) {
    // This wait is also the 100 ms pause between searches, giving up to 1800 of them in 180000 ms,
    // and it ends the polling early if the program exits first.
    if (WaitForSingleObject(info.hProcess, 100) == WAIT_OBJECT_0) break;
    window = FindWindowW(TMainForm::kClassName, L"Tarvix");
  }
  // Not an ASSERT, so that the steps below still end the process and close its handles.
  EXPECT_NE(window, nullptr) << "Tarvix.exe showed no main window";
  if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
  bool exited = WaitForSingleObject(info.hProcess, kProcessTimeoutMs) == WAIT_OBJECT_0;
  if (!exited) TerminateProcess(info.hProcess, 1);
  DWORD code = 1;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_TRUE(exited);
  EXPECT_EQ(code, 0u);
}

}  // namespace

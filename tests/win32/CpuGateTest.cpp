// The CPU usage gate on the platform's own clock: real processes, busy and idle.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/CPUTimes.h"
#include "ProcessRunner.h"

namespace {

// A started Forever.exe, killed when the test ends.
class TChild {
 public:
  explicit TChild(const std::wstring& arguments) {
    std::wstring line = L"\"" + TestProgramDir() + L"Forever.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
  }
  ~TChild() {
    if (!started_) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, 10000);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  bool Started() const { return started_; }
  TProcessHandle Handle() const { return info_.hProcess; }

 private:
  bool started_ = false;
  PROCESS_INFORMATION info_{};
};

// Kernel and user time together, in 100 ns units.
uint64_t CpuTime(HANDLE process) {
  FILETIME creation, exitTime, kernel{}, user{};
  GetProcessTimes(process, &creation, &exitTime, &kernel, &user);
  auto value = [](FILETIME t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return value(kernel) + value(user);
}

TEST(CpuGate, MeasuresABusyAndAnIdleProcess) {
  TChild busy(L"");
  TChild idle(L"idle");
  ASSERT_TRUE(busy.Started() && idle.Started());
  TCPUTimes times(CreatePlatformCPUClock());
  times.RegisterProcess(busy.Handle(), 1);
  times.RegisterProcess(idle.Handle(), 1);
  times.SetCPUTimer(true, 250);
  ASSERT_TRUE(times.TimerRunning());
  // Usage is measured between ticks: wait for a few, letting the busy child get going, and
  // watch whether the system keeps the child's times current: it spins all the time.
  Sleep(1000);
  bool timesKeptCurrent = true;
  uint64_t busyTime = CpuTime(busy.Handle());
  for (int i = 0; i < 4; ++i) {
    Sleep(250);
    uint64_t now = CpuTime(busy.Handle());
    timesKeptCurrent &= now != busyTime;
    busyTime = now;
  }
  int busyUsage = times.ProcessCPUUsage(busy.Handle());
  int idleUsage = times.ProcessCPUUsage(idle.Handle());
  int systemUsage = times.SystemCPUUsage();
  // A handle nobody registered reads 0; so does one that was unregistered.
  EXPECT_EQ(times.ProcessCPUUsage(GetCurrentProcess()), 0);
  times.UnregisterProcess(idle.Handle());
  EXPECT_EQ(times.ProcessCPUUsage(idle.Handle()), 0);
  times.SetCPUTimer(false, 250);
  EXPECT_GT(systemUsage, 0) << "a busy process runs";
  EXPECT_LE(systemUsage, 100);
  // Wine (8.0) updates the CPU times of another process rarely, or not at all after its start.
  if (!timesKeptCurrent)
    GTEST_SKIP() << "this system does not keep the CPU times of another process current, even a busy one's";
  EXPECT_GE(busyUsage, 30) << "a process spinning on one processor";
  EXPECT_LE(idleUsage, 5) << "a process asleep";
}

}  // namespace

// The cost of one sample against the bare Win32 sequence it is built on, timed back to back on
// the same thread of a busy program (the demo): SuspendThread, GetThreadContext,
// ReadProcessMemory of 1536 bytes, ResumeThread. Prints the median and 99th percentile of
// each, in microseconds, and their ratio (the target: at most 1.2).
//   SampleCostBench [Demo.exe] [rounds]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/DebugProcess.h"
#include "engine/SampleCapture.h"

namespace {

using TClock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * (values.size() - 1))];
}

double BareSequence(HANDLE process, HANDLE thread) {
  static uint8_t stack[1536];
  TThreadContext context{};
  auto start = TClock::now();
  SuspendThread(thread);
  // GetThreadContext of the control registers, at either width.
  GetThreadRegisters(thread, false, context);
  SIZE_T read = 0;
  ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(context.Sp)), stack, sizeof stack,
                    &read);
  ResumeThread(thread);
  return std::chrono::duration<double, std::micro>(TClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = argc > 1 ? argv[1] : "Demo.exe";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5000;
  std::wstring commandLine = L"\"" + std::wstring(program.begin(), program.end()) + L"\" 60";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", program.c_str(), GetLastError());
    return 1;
  }
  Sleep(500);
  std::unique_ptr<TThreadAccess> access = CreateThreadAccess(info.hProcess);
  TSampleCapture capture(*access, NativeAddressWidth());
  // The demo's code, wherever its width puts it.
  capture.SetCallerRange(NativeAddressWidth() == TAddressWidth::Bits64 ? 0x140001000 : 0x401000, 0x100000);
  TCodeAddress stackTop = 0;
  std::vector<double> bare, sample;
  auto takeSample = [&] {
    TCodeAddress eip = 0, caller = 0;
    auto start = TClock::now();
    capture.Capture({info.hThread, &stackTop, nullptr}, eip, caller);
    sample.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
  };
  // Alternating which goes first: the second of a pair finds a thread only just resumed,
  // which Wine makes slower to suspend again.
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      bare.push_back(BareSequence(info.hProcess, info.hThread));
      takeSample();
    } else {
      takeSample();
      bare.push_back(BareSequence(info.hProcess, info.hThread));
    }
  }
  TerminateProcess(info.hProcess, 0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  double bareMedian = Percentile(bare, 0.5), sampleMedian = Percentile(sample, 0.5);
  std::printf("bare sequence: median %.1f us, p99 %.1f us\n", bareMedian, Percentile(bare, 0.99));
  std::printf("one sample:    median %.1f us, p99 %.1f us\n", sampleMedian, Percentile(sample, 0.99));
  std::printf("ratio of medians: %.2f (target <= 1.2)\n", sampleMedian / bareMedian);
  return 0;
}

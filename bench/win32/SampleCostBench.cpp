// The cost of one sample against the bare Win32 sequence it is built on, timed back to back on
// the same thread of a busy program (the demo): SuspendThread, GetThreadContext,
// ReadProcessMemory of 1536 bytes, ResumeThread. Prints the median and 99th percentile of
// each, in microseconds, and their ratio (the target: at most 1.2). Then the same with whole
// stacks: a sample that also walks the thread's stack against the bare sequence reading the
// live part of the stack once (the target: at most 1.5).
//   SampleCostBench [Demo.exe] [rounds]
#include <windows.h>
// After windows.h.
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/DebugProcess.h"
#include "engine/DebuggeeModules.h"
#include "engine/SampleCapture.h"
#include "engine/StackModules.h"

namespace {

using TClock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * (values.size() - 1))];
}

// stackTop 0 reads 1536 bytes; otherwise the stack from its pointer to its top (at most
// kMaxStackCopyBytes), as a sample with whole stacks does.
double BareSequence(HANDLE process, HANDLE thread, TCodeAddress stackTop = 0) {
  static std::vector<uint8_t> stack(kMaxStackCopyBytes);
  TThreadContext context{};
  auto start = TClock::now();
  SuspendThread(thread);
  // GetThreadContext of the control registers, at either width.
  GetThreadRegisters(thread, false, context);
  SIZE_T size = kStackCopyBytes;
  if (stackTop > context.Sp) size = std::min<SIZE_T>(stackTop - context.Sp, kMaxStackCopyBytes);
  SIZE_T read = 0;
  ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(context.Sp)), stack.data(), size,
                    &read);
  ResumeThread(thread);
  return std::chrono::duration<double, std::micro>(TClock::now() - start).count();
}

// The modules of the running program, as the debug loop would have recorded them.
void RecordModules(HANDLE process, TDebuggeeModules& modules) {
  HMODULE handles[1024];
  DWORD needed = 0;
  if (!EnumProcessModulesEx(process, handles, sizeof handles, &needed, LIST_MODULES_ALL)) return;
  const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), 1024);
  for (DWORD i = 0; i < count; ++i) {
    char path[MAX_PATH];
    MODULEINFO info{};
    if (!GetModuleFileNameExA(process, handles[i], path, MAX_PATH) ||
        !GetModuleInformation(process, handles[i], &info, sizeof info))
      continue;
    const auto base = static_cast<TCodeAddress>(reinterpret_cast<uintptr_t>(info.lpBaseOfDll));
    if (i == 0)
      modules.SetImageBase(base);
    else
      modules.AddDLL(path, base, info.SizeOfImage);
  }
}

struct TTimes {
  std::vector<double> Bare, Sample;
};

// Alternating which goes first: the second of a pair finds a thread only just resumed, which
// Wine makes slower to suspend again.
TTimes TimePairs(HANDLE process, HANDLE thread, TSampleCapture& capture, TCodeAddress& stackTop, int rounds,
                 bool wholeStacks, size_t& frames) {
  TTimes times;
  frames = 0;
  auto takeSample = [&] {
    TCodeAddress eip = 0, caller = 0;
    auto start = TClock::now();
    capture.Capture({thread, &stackTop, nullptr}, eip, caller);
    times.Sample.push_back(std::chrono::duration<double, std::micro>(TClock::now() - start).count());
    frames += capture.Frames().size();
  };
  const TCodeAddress bareTop = wholeStacks && stackTop != kStackTopNotKnown ? stackTop : 0;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      times.Bare.push_back(BareSequence(process, thread, bareTop));
      takeSample();
    } else {
      takeSample();
      times.Bare.push_back(BareSequence(process, thread, bareTop));
    }
  }
  return times;
}

void Report(const char* bareName, const TTimes& times, double target) {
  double bareMedian = Percentile(times.Bare, 0.5), sampleMedian = Percentile(times.Sample, 0.5);
  std::printf("%s: median %.1f us, p99 %.1f us\n", bareName, bareMedian, Percentile(times.Bare, 0.99));
  std::printf("one sample:    median %.1f us, p99 %.1f us\n", sampleMedian, Percentile(times.Sample, 0.99));
  std::printf("ratio of medians: %.2f (target <= %.1f)\n", sampleMedian / bareMedian, target);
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
  size_t frames = 0;
  TTimes bare = TimePairs(info.hProcess, info.hThread, capture, stackTop, rounds, false, frames);
  Report("bare sequence", bare, 1.2);

  TDebuggeeModules modules(program);
  modules.SetAddressWidth(NativeAddressWidth());
  RecordModules(info.hProcess, modules);
  TStackModules stackModules(modules, NativeAddressWidth());
  capture.SetStackWalk(&stackModules, 256);
  // The first walks read each module's unwind data and code; a run pays that once.
  TimePairs(info.hProcess, info.hThread, capture, stackTop, 50, true, frames);
  TTimes whole = TimePairs(info.hProcess, info.hThread, capture, stackTop, rounds, true, frames);
  std::printf("\nwhole stacks, %.1f frames a sample on average:\n", static_cast<double>(frames) / rounds);
  Report("bare sequence, the live stack read", whole, 1.5);
  TerminateProcess(info.hProcess, 0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 0;
}

// Sampling at a high rate, end to end: how many samples a profiling run takes against the
// timer's ticks, and how much it slows a CPU-bound program down against the bare Win32
// sequence (SuspendThread, GetThreadContext, ReadProcessMemory of 1536 bytes, ResumeThread)
// run at the same rate. Targets: samples >= 0.99 x ticks; slowdown <= 1.1 x the bare one.
//   SamplingRateBench [seconds] [frequency] [CpuBoundTarget.exe]
#include <windows.h>
// After windows.h.
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/DebugProcess.h"
#include "engine/Profiler.h"

namespace {

struct TTargetRun {
  double RoundsPerSecond = 0;
  double Seconds = 0;
  bool Ok = false;
};

TTargetRun ReadTargetResult(const std::string& file) {
  TTargetRun run;
  std::ifstream in(file);
  long rounds = 0, milliseconds = 0;
  if (in >> rounds >> milliseconds && milliseconds > 0) {
    run.RoundsPerSecond = rounds * 1000.0 / milliseconds;
    run.Seconds = milliseconds / 1000.0;
    run.Ok = true;
  }
  std::remove(file.c_str());
  return run;
}

struct TBareSampler {
  HANDLE Process = nullptr;
  HANDLE Thread = nullptr;
  std::atomic<bool> Busy{false};
  std::atomic<long> Ticks{0};
  std::atomic<long> Sequences{0};
};

void CALLBACK BareTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto& sampler = *reinterpret_cast<TBareSampler*>(user);
  ++sampler.Ticks;
  // The profiler's own rule: a tick that finds the previous one running is dropped.
  if (sampler.Busy.exchange(true)) return;
  static uint8_t stack[1536];
  if (SuspendThread(sampler.Thread) != static_cast<DWORD>(-1)) {
    TThreadContext context{};
    // GetThreadContext of the control registers, at either width.
    if (GetThreadRegisters(sampler.Thread, false, context)) {
      SIZE_T read = 0;
      ReadProcessMemory(sampler.Process, reinterpret_cast<const void*>(static_cast<uintptr_t>(context.Sp)), stack,
                        sizeof stack, &read);
      ++sampler.Sequences;
    }
    ResumeThread(sampler.Thread);
  }
  sampler.Busy = false;
}

// The target alone (frequency 0) or sampled by the bare sequence at the frequency; debugged
// shows what being debugged alone costs the target.
bool RunWithBareSampling(const std::string& target, const std::string& args, int frequency, TBareSampler& sampler,
                         bool debugged = false) {
  std::string commandLine = "\"" + target + "\" " + args;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, debugged ? DEBUG_ONLY_THIS_PROCESS : 0,
                      nullptr, nullptr, &startup, &info))
    return false;
  sampler.Process = info.hProcess;
  sampler.Thread = info.hThread;
  UINT timer = 0;
  // Resolution 0, as the profiler's own timer asks.
  if (frequency > 0)
    timer = timeSetEvent(1000 / frequency, 0, BareTick, reinterpret_cast<DWORD_PTR>(&sampler),
                         TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  if (debugged) {
    for (;;) {
      DEBUG_EVENT event;
      if (!WaitForDebugEvent(&event, 100)) continue;
      DWORD status = DBG_CONTINUE;
      if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
          event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
        status = DBG_EXCEPTION_NOT_HANDLED;
      if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
      if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
        CloseHandle(event.u.CreateProcessInfo.hFile);
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
      if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) break;
    }
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  if (timer) timeKillEvent(timer);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  int frequency = argc > 2 ? std::atoi(argv[2]) : 1000;
  std::string target = argc > 3 ? argv[3] : "CpuBoundTarget.exe";
  char full[MAX_PATH];
  if (GetFullPathNameA(target.c_str(), MAX_PATH, full, nullptr) == 0 ||
      GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "cannot find %s\n", target.c_str());
    return 1;
  }
  target = full;
  std::string resultFile = target + ".rounds";
  std::string args = std::to_string(seconds) + " \"" + resultFile + "\"";

  TBareSampler none;
  RunWithBareSampling(target, args, 0, none);
  TTargetRun alone = ReadTargetResult(resultFile);

  TBareSampler bare;
  RunWithBareSampling(target, args, frequency, bare);
  TTargetRun bareRun = ReadTargetResult(resultFile);

  TBareSampler bareDebugged;
  RunWithBareSampling(target, args, frequency, bareDebugged, true);
  TTargetRun bareDebuggedRun = ReadTargetResult(resultFile);

  TProfiler profiler;
  profiler.FileName = target;
  profiler.Parameters = args;
  profiler.Frequency = frequency;
  // On command only: the target turns sampling on and off around its computing.
  profiler.StartDelay = 0;
  profiler.SetPaused(true);
  profiler.Start();
  TTargetRun profiled = ReadTargetResult(resultFile);
  if (!alone.Ok || !bareRun.Ok || !bareDebuggedRun.Ok || !profiled.Ok || !profiler.StartError.empty()) {
    std::fprintf(stderr, "a run of %s failed %s\n", target.c_str(), profiler.StartError.c_str());
    return 1;
  }

  double sampledSeconds = profiled.Seconds;
  double ticks = sampledSeconds * frequency;
  std::printf("profiling run: %d samples in %.2f s of sampling at %d Hz = %.0f ticks; ratio %.3f (target >= 0.99)\n",
              profiler.TotalProfilingSamples, sampledSeconds, frequency, ticks, profiler.TotalProfilingSamples / ticks);
  std::printf("bare sequence: %ld sequences for %ld timer ticks; ratio %.3f\n", bare.Sequences.load(),
              bare.Ticks.load(), bare.Ticks ? static_cast<double>(bare.Sequences) / bare.Ticks : 0.0);
  double bareSlowdown = alone.RoundsPerSecond / bareRun.RoundsPerSecond;
  double profiledSlowdown = alone.RoundsPerSecond / profiled.RoundsPerSecond;
  std::printf("bare sequence, target debugged: %ld sequences for %ld timer ticks\n", bareDebugged.Sequences.load(),
              bareDebugged.Ticks.load());
  std::printf("rounds per second: alone %.1f, bare sequence %.1f (target debugged %.1f), profiled %.1f\n",
              alone.RoundsPerSecond, bareRun.RoundsPerSecond, bareDebuggedRun.RoundsPerSecond, profiled.RoundsPerSecond);
  std::printf("slowdown: bare sequence %.3f, profiled %.3f; ratio %.3f (target <= 1.1)\n",
              bareSlowdown, profiledSlowdown, profiledSlowdown / bareSlowdown);
  return 0;
}

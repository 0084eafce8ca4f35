// Sampling at a high rate, end to end: how many samples a profiling run takes against the
// timer's ticks, and how much it slows a CPU-bound program down against the bare Win32
// sequence (SuspendThread, GetThreadContext, ReadProcessMemory of 1536 bytes, ResumeThread)
// run at the same rate; without whole stacks and with them. Targets: samples >= 0.99 x ticks;
// slowdown <= 1.1 x the bare one. Then "All Threads" on the program computing in 4 threads:
// samples >= 0.95 x 4 a tick.
//   SamplingRateBench [seconds] [frequency] [CpuBoundTarget.exe]
#include <windows.h>
// After windows.h.
#include <mmsystem.h>
#include <tlhelp32.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Until the debuggee ends.
void RunDebugLoop() {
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
  if (debugged) RunDebugLoop();
  WaitForSingleObject(info.hProcess, INFINITE);
  if (timer) timeKillEvent(timer);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

// The bare sequence on every thread of a program at each tick: one thread after the other,
// or all suspended first and resumed last (their waits to be stopped then overlap).
struct TBareAllSampler {
  HANDLE Process = nullptr;
  std::vector<HANDLE> Threads;
  bool SuspendAllFirst = false;
  std::atomic<bool> Busy{false};
  std::atomic<long> Ticks{0};
  std::atomic<long> Sequences{0};
};

void CALLBACK BareAllTick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto& sampler = *reinterpret_cast<TBareAllSampler*>(user);
  ++sampler.Ticks;
  if (sampler.Busy.exchange(true)) return;
  static uint8_t stack[1536];
  auto look = [&](HANDLE thread) {
    TThreadContext context{};
    if (!GetThreadRegisters(thread, false, context)) return;
    SIZE_T read = 0;
    ReadProcessMemory(sampler.Process, reinterpret_cast<const void*>(static_cast<uintptr_t>(context.Sp)), stack,
                      sizeof stack, &read);
    ++sampler.Sequences;
  };
  if (sampler.SuspendAllFirst) {
    for (HANDLE thread : sampler.Threads) SuspendThread(thread);
    for (HANDLE thread : sampler.Threads) look(thread);
    for (HANDLE thread : sampler.Threads) ResumeThread(thread);
  } else {
    for (HANDLE thread : sampler.Threads) {
      if (SuspendThread(thread) == static_cast<DWORD>(-1)) continue;
      look(thread);
      ResumeThread(thread);
    }
  }
  sampler.Busy = false;
}

// Samples taken per tick and thread.
double RunWithBareAllThreads(const std::string& target, const std::string& args, int frequency, int threads,
                             bool suspendAllFirst, bool debugged = false) {
  std::string commandLine = "\"" + target + "\" " + args;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, debugged ? DEBUG_ONLY_THIS_PROCESS : 0,
                      nullptr, nullptr, &startup, &info))
    return 0;

  TBareAllSampler sampler;
  sampler.Process = info.hProcess;
  sampler.SuspendAllFirst = suspendAllFirst;
  UINT timer = 0;
  DWORD started = 0;
  // Until the program's threads are all there.
  auto startSampling = [&] {
  for (int attempt = 0; attempt < 100 && static_cast<int>(sampler.Threads.size()) < threads; ++attempt) {
    Sleep(20);
    for (HANDLE thread : sampler.Threads) CloseHandle(thread);
    sampler.Threads.clear();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
      if (entry.th32OwnerProcessID == info.dwProcessId)
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID))
          sampler.Threads.push_back(thread);
    CloseHandle(snapshot);
  }
  started = GetTickCount();
  timer = timeSetEvent(1000 / frequency, 0, BareAllTick, reinterpret_cast<DWORD_PTR>(&sampler),
                       TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  };
  if (debugged) {
    // The debug loop must run on the thread that started the process.
    std::thread starter(startSampling);
    RunDebugLoop();
    starter.join();
  } else {
    startSampling();
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  timeKillEvent(timer);
  const double seconds = (GetTickCount() - started) / 1000.0;
  for (HANDLE thread : sampler.Threads) CloseHandle(thread);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // Against the ticks the period asks for: the timer skips the ticks that find it busy.
  return seconds > 0 ? sampler.Sequences / (seconds * frequency * threads) : 0;
}

struct TProfiled {
  TTargetRun Run;
  int Samples = 0;
  std::string Error;
};

TProfiled Profile(const std::string& target, const std::string& args, int frequency, int stackDepth,
                  bool allThreads) {
  TProfiler profiler;
  profiler.FileName = target;
  profiler.Parameters = args;
  profiler.Frequency = frequency;
  profiler.StackDepth = stackDepth;
  profiler.AllThreads = allThreads;
  // On command only: the target turns sampling on and off around its computing.
  profiler.StartDelay = 0;
  profiler.SetPaused(true);
  profiler.Start();
  TProfiled profiled;
  // The file's name: the arguments' second word, quoted.
  const size_t open = args.find('"'), close = args.find('"', open + 1);
  profiled.Run = ReadTargetResult(args.substr(open + 1, close - open - 1));
  profiled.Samples = profiler.TotalProfilingSamples;
  profiled.Error = profiler.StartError;
  return profiled;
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

  TProfiled plain = Profile(target, args, frequency, 0, false);
  TProfiled stacks = Profile(target, args, frequency, TRunSettings::kDefaultStackDepth, false);
  constexpr int kThreads = 4;
  TProfiled allThreads =
      Profile(target, args + " " + std::to_string(kThreads), frequency, TRunSettings::kDefaultStackDepth, true);
  if (!alone.Ok || !bareRun.Ok || !bareDebuggedRun.Ok || !plain.Run.Ok || !stacks.Run.Ok || !allThreads.Run.Ok) {
    std::fprintf(stderr, "a run of %s failed %s%s%s\n", target.c_str(), plain.Error.c_str(), stacks.Error.c_str(),
                 allThreads.Error.c_str());
    return 1;
  }

  auto samplesAgainstTicks = [&](const char* name, const TProfiled& profiled, int perTick, double target) {
    double ticks = profiled.Run.Seconds * frequency * perTick;
    std::printf("%s: %d samples in %.2f s of sampling at %d Hz = %.0f ticks%s; ratio %.3f (target >= %.2f)\n", name,
                profiled.Samples, profiled.Run.Seconds, frequency, ticks, perTick > 1 ? " x threads" : "",
                profiled.Samples / ticks, target);
  };
  const std::string threadArgs = args + " " + std::to_string(kThreads);
  const double bareOneByOne = RunWithBareAllThreads(target, threadArgs, frequency, kThreads, false);
  const double bareAllFirst = RunWithBareAllThreads(target, threadArgs, frequency, kThreads, true);
  std::remove(resultFile.c_str());
  std::printf("bare sequence on all 4 threads: %.3f samples per tick and thread one after the other, "
              "%.3f all suspended first\n",
              bareOneByOne, bareAllFirst);
  samplesAgainstTicks("profiling run", plain, 1, 0.99);
  samplesAgainstTicks("profiling run, whole stacks", stacks, 1, 0.99);
  samplesAgainstTicks("profiling run, all 4 threads, whole stacks", allThreads, kThreads, 0.95);
  std::printf("bare sequence: %ld sequences for %ld timer ticks; ratio %.3f\n", bare.Sequences.load(),
              bare.Ticks.load(), bare.Ticks ? static_cast<double>(bare.Sequences) / bare.Ticks : 0.0);
  std::printf("bare sequence, target debugged: %ld sequences for %ld timer ticks\n", bareDebugged.Sequences.load(),
              bareDebugged.Ticks.load());
  std::printf("rounds per second: alone %.1f, bare sequence %.1f (target debugged %.1f), profiled %.1f, "
              "with whole stacks %.1f\n",
              alone.RoundsPerSecond, bareRun.RoundsPerSecond, bareDebuggedRun.RoundsPerSecond,
              plain.Run.RoundsPerSecond, stacks.Run.RoundsPerSecond);
  double bareSlowdown = alone.RoundsPerSecond / bareRun.RoundsPerSecond;
  for (const auto& [name, profiled] : {std::pair{"profiled", &plain}, std::pair{"with whole stacks", &stacks}}) {
    double slowdown = alone.RoundsPerSecond / profiled->Run.RoundsPerSecond;
    std::printf("slowdown: bare sequence %.3f, %s %.3f; ratio %.3f (target <= 1.1)\n", bareSlowdown, name, slowdown,
                slowdown / bareSlowdown);
  }
  return 0;
}

// The debuggee as the profiler sees it: its process and threads, its modules and their
// locations, and the events of its debug loop. TDebug runs a real one under the Windows
// debugging interface; tests script one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Affinity.h"
#include "engine/DebuggeeModules.h"
#include "foundation/CodeAddress.h"
#include "foundation/Lists.h"
#include "results/ProgramEnd.h"

using TOSHandle = void*;
class TThreadAccess;

// What a sample reads of a thread's context: its instruction and stack pointers, and the
// integer registers and flags that tell whether the thread has run since an earlier look.
struct TThreadContext {
  TCodeAddress Ip = 0;
  TCodeAddress Sp = 0;
  // The frame pointer: EBP, read with the control registers; RBP, read with the integer ones.
  TCodeAddress Fp = 0;
  // 64-bit: RAX, RCX, RDX, RBX, RBP, RSI, RDI, R8-R15, EFlags. 32-bit: EDI, ESI, EBX, EDX, ECX,
  // EAX, EBP, EFlags and the segment registers.
  std::array<uint64_t, 18> Registers{};
  bool operator==(const TThreadContext&) const = default;
};

struct TDebugThread {
  TCodeAddress StackTop = 0;  // 0 until first read; see TSampleTarget
  TOSHandle Handle = nullptr;
  uint32_t ThreadID = 0;
  // The context of the thread's previous sample, all zero at first.
  TThreadContext LastContext{};
  // Its run count at its previous sample (All Threads); none before the first.
  uint64_t LastRunCount = UINT64_MAX;
};

struct TProcessInformation {
  TOSHandle Process = nullptr;
  TOSHandle MainThread = nullptr;
  uint32_t ProcessId = 0;
  uint32_t MainThreadId = 0;
};

class TDebuggee {
 public:
  TDebuggee(const std::string& exePath, bool monteCarlo) : modules_(exePath), monteCarlo_(monteCarlo) {}
  virtual ~TDebuggee() = default;
  TDebuggee(const TDebuggee&) = delete;
  TDebuggee& operator=(const TDebuggee&) = delete;

  // The debug loop: until Terminated, a tick (once started) and one round of events.
  virtual void Run(uint32_t timeoutMs) = 0;
  // Ends the debuggee (asking its windows to close first) and closes its handles; one
  // attached to is let go instead, and runs on.
  virtual void Terminate() = 0;
  // The process's threads and memory, for the sample capture.
  virtual TThreadAccess& ThreadAccess() = 0;
  // A thread of the debuggee opened for sampling, or none; and its release.
  virtual TOSHandle OpenThread(uint32_t threadId) = 0;
  virtual void CloseThread(TOSHandle thread) = 0;

  void Resolve(TCodeAddress address, TAddrLocationInfo& location) { modules_.Resolve(address, location); }
  void Resolve(TCodeAddress address, int epoch, TAddrLocationInfo& location) { modules_.Resolve(address, epoch, location); }
  void UnitRanges(std::vector<uint32_t>& starts, std::vector<uint32_t>& ends) { modules_.UnitRanges(starts, ends); }
  void EnsureDebugInfo() { modules_.EnsureDebugInfo(); }
  // Frees the executable's debug information and forgets the main thread's stack top.
  void ReleaseDebugInfo() {
    modules_.ReleaseDebugInfo();
    mainStackTop_ = 0;
  }
  // The main thread's cached stack top (as TSampleTarget describes it); the sample capture
  // fills it.
  TCodeAddress& MainStackTop() { return mainStackTop_; }
  // Every cached stack top is read again at its thread's next sample.
  void ForgetStackTops() {
    mainStackTop_ = 0;
    std::lock_guard guard(threadsLock_);
    for (int i = 0; i < threads_.Count(); ++i) threads_[i]->StackTop = 0;
  }

  // The name the program gave a thread (Delphi's NameThreadForDebugging, the system's thread
  // description); empty when none.
  std::string ThreadName(uint32_t threadId) {
    std::lock_guard guard(threadsLock_);
    auto found = threadNames_.find(threadId);
    return found != threadNames_.end() ? found->second : std::string();
  }
  // How the program ended, once it has (its location not yet resolved).
  const TProgramEnd& ProgramEnd() const { return programEnd_; }
  // Why the process could not be created; empty when it was.
  const std::string& CreationError() const { return creationError_; }
  bool Terminated() const { return terminated_; }
  bool Started() const { return started_; }
  bool MonteCarlo() const { return monteCarlo_; }
  // Attached to a program that was already running, rather than started.
  bool Attached() const { return attached_; }
  const std::string& ExeName() const { return modules_.ExeName(); }
  const std::string& ExePath() const { return modules_.ExePath(); }
  const TProcessInformation& ProcessInformation() const { return processInformation_; }
  TCodeAddress ImageBase() const { return modules_.ImageBase(); }
  // The width of the debuggee's addresses, known from its executable's header.
  TAddressWidth AddressWidth() const { return modules_.AddressWidth(); }
  TAffinityMask AppliedAffinity() const { return appliedAffinity_; }
  TDebuggeeModules& Modules() { return modules_; }
  // In Monte-Carlo mode, the live threads, the main thread first. The loop changes the list
  // while the sampling timer reads it: both hold ThreadsLock.
  std::mutex& ThreadsLock() { return threadsLock_; }
  TObjectList<TDebugThread>& Threads() { return threads_; }

  std::function<void(TDebuggee&)> OnTick;
  std::function<void(TDebuggee&)> OnProcessCreated;
  std::function<void(TDebuggee&, uint32_t threadId)> OnBreakpoint;
  std::function<void(TDebuggee&, const std::string& text)> OnDebugString;

 protected:
  // What the debug loop saw of the program's end: an exception no handler took (the program
  // dies of it), then the process's exit, after Terminate began closing it or not.
  void NoteUnhandledException(uint32_t code, TCodeAddress address) {
    programEnd_.Kind = TProgramEnd::TKind::Crashed;
    programEnd_.ExceptionCode = code;
    programEnd_.ExceptionAddress = address;
  }
  void NoteProcessExit(uint32_t exitCode) {
    programEnd_.ExitCode = exitCode;
    if (programEnd_.Kind != TProgramEnd::TKind::Crashed)
      programEnd_.Kind = closing_ ? TProgramEnd::TKind::ClosedByTarvix : TProgramEnd::TKind::Exited;
  }

  TDebuggeeModules modules_;
  bool monteCarlo_;
  bool attached_ = false;
  bool terminated_ = false;
  bool started_ = false;
  TAffinityMask appliedAffinity_ = 0;
  TCodeAddress mainStackTop_ = 0;
  std::string creationError_;
  // Terminate is closing the program: its exit is not its own.
  bool closing_ = false;
  TProgramEnd programEnd_;
  void NameThread(uint32_t threadId, const std::string& name) {
    if (name.empty()) return;
    std::lock_guard guard(threadsLock_);
    threadNames_[threadId] = name;
  }
  std::map<uint32_t, std::string> threadNames_;  // under threadsLock_
  TProcessInformation processInformation_;
  std::mutex threadsLock_;
  TObjectList<TDebugThread> threads_;
};

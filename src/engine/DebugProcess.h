// TDebug: the profiled executable run as a debuggee under the Windows debugging interface,
// and the debug loop that follows its process, threads and DLLs. Every operation but Resolve
// runs on the thread that created it, as the debugging interface requires.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Debuggee.h"
#include "engine/ProcessList.h"

struct _EXCEPTION_RECORD;

class TDebug final : public TDebuggee {
 public:
  // Starts fileName as a debuggee with the parameters after its quoted path. A process that
  // cannot be created leaves the debuggee terminated at once, so a run ends with no results.
  TDebug(const std::string& fileName, bool monteCarlo, TAffinityMask affinity, const std::string& parameters);
  // Attaches to a running process. The attach's events tell its threads and DLLs; only once
  // they are all known, at the attach's breakpoint, is the process taken as created. One that
  // cannot be attached to leaves the debuggee terminated, with the reason.
  TDebug(uint32_t processId, bool monteCarlo);
  ~TDebug() override;

  void Run(uint32_t timeoutMs) override;
  // One round: waits for one event, handles it and lets the debuggee go on.
  void Pump(uint32_t timeoutMs);
  void Terminate() override;
  TThreadAccess& ThreadAccess() override { return *threadAccess_; }
  TOSHandle OpenThread(uint32_t threadId) override;
  void CloseThread(TOSHandle thread) override;

 private:
  // Waits for one event and handles it, leaving it pending; false when none came.
  bool HandleEvent(uint32_t timeoutMs);
  // Lets the debuggee go on from the pending event, if any.
  void ContinuePending();
  // Lets an attached process go, running.
  void Detach();
  // At the attach's breakpoint: every thread is known, the main one is chosen.
  void FinishAttach();
  // A thread reported while attaching (not the stopper that the attach's breakpoint runs in).
  void NoteAttachedThread(uint32_t threadId, const void* startAddress);
  // Samples the thread too (All Threads and Monte Carlo modes).
  void TrackThread(uint32_t threadId);
  void NameThreadFromException(const _EXCEPTION_RECORD& record, uint32_t raisingThread);
  // Under ThreadsLock.
  void NameThreadFromDescription(const TDebugThread& thread);
  void CloseHandles();

  std::unique_ptr<TThreadAccess> threadAccess_;
  struct TPendingEvent {
    bool Active = false;
    uint32_t ProcessId = 0;
    uint32_t ThreadId = 0;
    uint32_t ContinueStatus = 0;
  } pending_;
  // Until the attach's breakpoint.
  bool attaching_ = false;
  std::vector<TAttachedThread> attachedThreads_;
};

// The width of the programs this build debugs: its own.
TAddressWidth NativeAddressWidth();
// The full path of a process's executable, empty when the system does not say.
std::string ProcessImagePath(TOSHandle process);
// The width of a running process's code: 32-bit under WOW64, else the system's.
TAddressWidth ProcessAddressWidth(TOSHandle process);
// A debuggee thread's instruction and stack pointers (and its integer registers when full).
bool GetThreadRegisters(TOSHandle thread, bool full, TThreadContext& registers);
// The highest address of a debuggee thread's stack, 0 on failure.
TCodeAddress GetThreadStackBase(TOSHandle process, TOSHandle thread);
// Why this build cannot debug a program whose code has the given width; empty when it can.
std::string WidthMismatchMessage(const std::string& fileName, TAddressWidth programWidth);
// The debug command line: the quoted path, one space, the parameters unchanged.
std::string DebuggeeCommandLine(const std::string& fileName, const std::string& parameters);

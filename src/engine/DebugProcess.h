// TDebug: the profiled executable run as a debuggee under the Windows debugging interface,
// and the debug loop that follows its process, threads and DLLs. Every operation but Resolve
// runs on the thread that created it, as the debugging interface requires.
#pragma once

#include <memory>
#include <string>

#include "engine/Debuggee.h"

struct _EXCEPTION_RECORD;

class TDebug final : public TDebuggee {
 public:
  // Starts fileName as a debuggee with the parameters after its quoted path. A process that
  // cannot be created leaves the debuggee terminated at once, so a run ends with no results.
  TDebug(const std::string& fileName, bool monteCarlo, TAffinityMask affinity, const std::string& parameters);
  ~TDebug() override;

  void Run(uint32_t timeoutMs) override;
  // One round: waits for one event, handles it and lets the debuggee go on.
  void Pump(uint32_t timeoutMs);
  void Terminate() override;
  TThreadAccess& ThreadAccess() override { return *threadAccess_; }
  TOSHandle OpenThread(uint32_t threadId) override;
  void CloseThread(TOSHandle thread) override;

 private:
  // Waits for one event and handles it; false when none came.
  bool HandleEvent(uint32_t timeoutMs, uint32_t& processId, uint32_t& threadId, uint32_t& continueStatus);
  void NameThreadFromException(const _EXCEPTION_RECORD& record, uint32_t raisingThread);
  // Under ThreadsLock.
  void NameThreadFromDescription(const TDebugThread& thread);
  void CloseHandles();

  std::unique_ptr<TThreadAccess> threadAccess_;
};

// The width of the programs this build debugs: its own.
TAddressWidth NativeAddressWidth();
// A debuggee thread's instruction and stack pointers (and its integer registers when full).
bool GetThreadRegisters(TOSHandle thread, bool full, TThreadContext& registers);
// The highest address of a debuggee thread's stack, 0 on failure.
TCodeAddress GetThreadStackBase(TOSHandle process, TOSHandle thread);
// Why this build cannot debug a program whose code has the given width; empty when it can.
std::string WidthMismatchMessage(const std::string& fileName, TAddressWidth programWidth);
// The debug command line: the quoted path, one space, the parameters unchanged.
std::string DebuggeeCommandLine(const std::string& fileName, const std::string& parameters);

/*
 * Win32 side of the thread access interface, through which a sample halts a thread and looks at
 * its registers, stack and memory. Suspending, resuming and timing are direct system calls, while
 * registers and the stack's base come from helpers in the debugging layer. The process handle is
 * stored at construction and not closed here; thread handles come in with each call.
 */
#include <windows.h>


#include "engine/DebugProcess.h"
#include "engine/ThreadAccess.h"

namespace {

class TWin32ThreadAccess final : public TThreadAccess {
 public:
  explicit TWin32ThreadAccess(HANDLE process) : process_(process) {}

  // SuspendThread returns the previous suspend count, so 0 is a success and -1 alone means
  // failure.
  bool Suspend(TOSHandle thread) override { return SuspendThread(thread) != static_cast<DWORD>(-1); }
  void Resume(TOSHandle thread) override { ResumeThread(thread); }

  bool GetContext(TOSHandle thread, bool full, TThreadContext& context) override {
    return GetThreadRegisters(thread, full, context);
  }

  bool ReadMemory(TCodeAddress address, void* buffer, uint32_t size) override {
    SIZE_T read = 0;
    return ReadProcessMemory(process_, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), buffer, size,
                             &read) &&
           read == size;
  }

  TCodeAddress StackBase(TOSHandle thread) override { return GetThreadStackBase(process_, thread); }
  bool RunCount(TOSHandle thread, uint64_t& count) override {
    // Cycles where the system counts them; CPU time, coarser on Windows, where it does not.
    ULONG64 cycles = 0;
    // A count of 0 is taken as no answer and falls through to CPU time.
    if (QueryThreadCycleTime(static_cast<HANDLE>(thread), &cycles) && cycles != 0) {
      count = cycles;
      return true;
    }
    // Kernel plus user time, each joined from two 32-bit halves in units of 100 ns. Compare a
    // count only with one from the same source, since cycles have another unit.
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(static_cast<HANDLE>(thread), &created, &exited, &kernel, &user)) return false;
    count = (uint64_t{kernel.dwHighDateTime} << 32 | kernel.dwLowDateTime) +
            (uint64_t{user.dwHighDateTime} << 32 | user.dwLowDateTime);
    return true;
  }

 private:
  HANDLE process_;
};

}  // namespace

std::unique_ptr<TThreadAccess> CreateThreadAccess(TOSHandle process) {
  return std::make_unique<TWin32ThreadAccess>(process);
}

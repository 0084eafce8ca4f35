// The thread context and stack of a 64-bit debuggee, read by the 64-bit build.
#include <windows.h>

#include "engine/DebugProcess.h"

namespace {

constexpr DWORD kContextControl = CONTEXT_CONTROL;
constexpr DWORD kContextFull = CONTEXT_CONTROL | CONTEXT_INTEGER;

// The layout the native query fills in. Its size is passed as the buffer length, so fields must
// not be added, dropped or reordered.
struct TThreadBasicInformation {
  LONG ExitStatus;
  PVOID TebBaseAddress;
  struct {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
  } ClientId;
  ULONG_PTR AffinityMask;
  LONG Priority;
  LONG BasePriority;
};

using TNtQueryInformationThread = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);

TNtQueryInformationThread NtQueryInformationThreadFunction() {
  // Looked up at the first call and kept; a failed lookup stays null, and the stack base then
  // reads as 0.
  static TNtQueryInformationThread function = reinterpret_cast<TNtQueryInformationThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  return function;
}

}  // namespace

bool GetThreadRegisters(TOSHandle thread, bool full, TThreadContext& registers) {
  CONTEXT context{};
  context.ContextFlags = full ? kContextFull : kContextControl;
  if (!GetThreadContext(thread, &context)) return false;
  registers.Ip = context.Rip;
  registers.Sp = context.Rsp;
  registers.Fp = context.Rbp;
  // The order follows the numbering of unwind codes with RSP left out, since it is already in Sp.
  // From Rbp on, each index is therefore one lower: Rbp is at 4, not 5, and R15 at 14. EFlags
  // comes last, at 15.
  registers.Registers = {context.Rax, context.Rcx, context.Rdx, context.Rbx, context.Rbp, context.Rsi,
                         context.Rdi, context.R8,  context.R9,  context.R10, context.R11, context.R12,
                         context.R13, context.R14, context.R15, context.EFlags};
  return true;
}

// The thread's TEB through the native query (a 64-bit thread has no FS selector to look
// up); NT_TIB.StackBase is 8 bytes into it.
TCodeAddress GetThreadStackBase(TOSHandle process, TOSHandle thread) {
  TNtQueryInformationThread query = NtQueryInformationThreadFunction();
  if (!query) return 0;
  TThreadBasicInformation info{};
  // A status of 0 is success; any other value, or a null block address, gives no stack base.
  if (query(thread, 0 /* ThreadBasicInformation */, &info, sizeof(info), nullptr) != 0 || !info.TebBaseAddress)
    return 0;
  uint64_t stackBase = 0;
  SIZE_T read = 0;
  // The block lies in the debuggee's address space, so its pointer must not be dereferenced here,
  // only passed to ReadProcessMemory.
  if (!ReadProcessMemory(process, static_cast<const char*>(info.TebBaseAddress) + 8, &stackBase, sizeof(stackBase),
                         &read) ||
      read < sizeof(stackBase))
    return 0;
  return stackBase;
}

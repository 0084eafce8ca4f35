// The thread context and stack of a 32-bit debuggee, read by the 32-bit build.
#include <windows.h>

#include "engine/DebugProcess.h"

namespace {

// Control registers only; with integer, segment and floating-point registers.
constexpr DWORD kContextControl = 0x10001;
constexpr DWORD kContextFull = 0x1000F;

// The linear address of a thread's information block, 0 on failure.
uint32_t GetThreadTIB(TOSHandle thread) {
  CONTEXT context{};
  context.ContextFlags = CONTEXT_i386 | CONTEXT_SEGMENTS;
  if (!GetThreadContext(thread, &context)) return 0;
  LDT_ENTRY entry;
  if (!GetThreadSelectorEntry(thread, context.SegFs, &entry)) return 0;
  return entry.BaseLow | (static_cast<uint32_t>(entry.HighWord.Bytes.BaseMid) << 16) |
         (static_cast<uint32_t>(entry.HighWord.Bytes.BaseHi) << 24);
}

}  // namespace

bool GetThreadRegisters(TOSHandle thread, bool full, TThreadContext& registers) {
  CONTEXT context{};
  context.ContextFlags = full ? kContextFull : kContextControl;
  if (!GetThreadContext(thread, &context)) return false;
  registers.Ip = context.Eip;
  registers.Sp = context.Esp;
  registers.Fp = context.Ebp;
  registers.Registers = {context.Edi,   context.Esi,   context.Ebx,   context.Edx,   context.Ecx,
                         context.Eax,   context.Ebp,   context.EFlags, context.SegCs, context.SegSs,
                         context.SegDs, context.SegEs, context.SegFs, context.SegGs};
  return true;
}

TCodeAddress GetThreadStackBase(TOSHandle process, TOSHandle thread) {
  uint32_t tib = GetThreadTIB(thread);
  if (tib == 0) return 0;
  uint32_t stackBase = 0;
  SIZE_T read = 0;
  // NT_TIB.StackBase, 4 bytes in.
  if (!ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<uintptr_t>(tib) + 4), &stackBase,
                         sizeof(stackBase), &read) ||
      read < sizeof(stackBase))
    return 0;
  return stackBase;
}

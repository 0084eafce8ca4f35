// One sample: a look at one thread of the debuggee, its instruction pointer and the nearest
// call instruction of the executable whose return address lies on its stack. Nothing is
// allocated per sample.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Debuggee.h"
#include "engine/ThreadAccess.h"
#include "foundation/CodeAddress.h"

constexpr uint32_t kStackCopyBytes = 1536;

// A stack top that could not be read. It is remembered as such, so that it is read once per
// thread and not again on every sample.
constexpr TCodeAddress kStackTopNotKnown = ~TCodeAddress{0};

// The thread a sample looks at.
struct TSampleTarget {
  TOSHandle Thread = nullptr;
  // The cached top of its stack, filled on first use: 0 until then, kStackTopNotKnown when
  // it could not be read.
  TCodeAddress* StackTop = nullptr;
  // Monte-Carlo: the context of the thread's previous sample; an unchanged context means the
  // thread has not run since, and gives no sample.
  TThreadContext* LastContext = nullptr;
};

class TSampleCapture {
 public:
  // The width of the debuggee's code: the size of its stack slots and its call forms.
  TSampleCapture(TThreadAccess& access, TAddressWidth width) : access_(access), width_(width) {}

  // A return address counts only in [start, start + size).
  void SetCallerRange(TCodeAddress start, uint32_t size) {
    callerCodeStart_ = start;
    callerCodeSize_ = size;
  }
  TCodeAddress CallerCodeStart() const { return callerCodeStart_; }
  uint32_t CallerCodeSize() const { return callerCodeSize_; }

  // Suspends the thread, reads its instruction pointer and caller, resumes it. False when no
  // sample was taken; otherwise ip and caller (0 when none) hold it.
  bool Capture(const TSampleTarget& target, TCodeAddress& ip, TCodeAddress& caller);
  // The address of the call instruction just before the return address, or 0.
  TCodeAddress CallSite(TCodeAddress returnAddress);

 private:
  TCodeAddress FindCaller(TCodeAddress sp, TCodeAddress stackTop);

  TThreadAccess& access_;
  TAddressWidth width_;
  TCodeAddress callerCodeStart_ = 0;
  uint32_t callerCodeSize_ = 0;
  TThreadContext context_{};
  alignas(16) std::array<uint8_t, kStackCopyBytes> stack_{};
  struct TCallSiteEntry {
    TCodeAddress ReturnAddress = 0;
    TCodeAddress CallSite = 0;
  };
  std::array<TCallSiteEntry, 8> callSites_{};
  unsigned nextCallSite_ = 0;
};

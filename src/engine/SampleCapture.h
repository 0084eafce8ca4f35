// One sample: a look at one thread of the debuggee, its instruction pointer and the nearest
// call instruction of the executable whose return address lies on its stack. Nothing is
// allocated per sample.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Debuggee.h"
#include "engine/ThreadAccess.h"

constexpr uint32_t kStackCopyBytes = 1536;

// A stack top that could not be read. It is remembered as such, so that it is read once per
// thread and not again on every sample (under Wine it never can be).
constexpr uint32_t kStackTopNotKnown = 0xFFFFFFFF;

// The thread a sample looks at.
struct TSampleTarget {
  TOSHandle Thread = nullptr;
  // The cached top of its stack, filled on first use: 0 until then, kStackTopNotKnown when
  // it could not be read.
  uint32_t* StackTop = nullptr;
  // Monte-Carlo: the context of the thread's previous sample; an unchanged context means the
  // thread has not run since, and gives no sample.
  std::array<uint8_t, kContextSize>* LastContext = nullptr;
};

class TSampleCapture {
 public:
  explicit TSampleCapture(TThreadAccess& access) : access_(access) {}

  // A return address counts only in [start, start + size).
  void SetCallerRange(uint32_t start, uint32_t size) {
    callerCodeStart_ = start;
    callerCodeSize_ = size;
  }
  uint32_t CallerCodeStart() const { return callerCodeStart_; }
  uint32_t CallerCodeSize() const { return callerCodeSize_; }

  // Suspends the thread, reads its instruction pointer and caller, resumes it. False when no
  // sample was taken; otherwise eip and caller (0 when none) hold it.
  bool Capture(const TSampleTarget& target, uint32_t& eip, uint32_t& caller);
  // The address of the call instruction just before the return address, or 0.
  uint32_t CallSite(uint32_t returnAddress);

 private:
  uint32_t FindCaller(uint32_t esp, uint32_t stackTop);

  TThreadAccess& access_;
  uint32_t callerCodeStart_ = 0;
  uint32_t callerCodeSize_ = 0;
  alignas(16) std::array<uint8_t, kContextSize> context_{};
  std::array<uint8_t, kStackCopyBytes> stack_{};
  struct TCallSiteEntry {
    uint32_t ReturnAddress = 0;
    uint32_t CallSite = 0;
  };
  std::array<TCallSiteEntry, 8> callSites_{};
  unsigned nextCallSite_ = 0;
};

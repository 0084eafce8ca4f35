// One sample: a look at one thread of the debuggee, its instruction pointer and the nearest
// call instruction of the executable whose return address lies on its stack. Nothing is
// allocated per sample.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/Debuggee.h"

// The debuggee's threads and memory as the capture reaches them.
class TThreadAccess {
 public:
  virtual ~TThreadAccess() = default;
  // False when the thread could not be suspended; it is then not resumed.
  virtual bool Suspend(TOSHandle thread) = 0;
  virtual void Resume(TOSHandle thread) = 0;
  // The thread's 32-bit context with these flags, its first 204 bytes; false on failure.
  virtual bool GetContext(TOSHandle thread, uint32_t flags, uint8_t* context) = 0;
  // Copies size bytes of the debuggee's memory; false when they cannot all be read.
  virtual bool ReadMemory(uint32_t address, void* buffer, uint32_t size) = 0;
  // The highest address of the thread's stack, 0 when it cannot be read.
  virtual uint32_t StackBase(TOSHandle thread) = 0;
};

constexpr uint32_t kContextSize = 204;
// Control registers only; with integer, segment and floating-point registers.
constexpr uint32_t kContextControl = 0x10001;
constexpr uint32_t kContextFull = 0x1000F;
constexpr uint32_t kContextEip = 0xB8;
constexpr uint32_t kContextEsp = 0xC4;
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

// The Win32 debugging calls on the debuggee's process.
std::unique_ptr<TThreadAccess> CreateThreadAccess(TOSHandle process);

// One sample: a look at one thread of the debuggee, its instruction pointer and the nearest
// call instruction of the executable whose return address lies on its stack. Nothing is
// allocated per sample.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/Debuggee.h"
#include "engine/StackModules.h"
#include "engine/StackWalkX86.h"
#include "engine/ThreadAccess.h"
#include "foundation/CodeAddress.h"

constexpr uint32_t kStackCopyBytes = 1536;
// The most of a stack one sample copies for a whole stack walk.
constexpr uint32_t kMaxStackCopyBytes = 256 * 1024;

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

  // From now on each sample also walks the whole stack, up to maxFrames frames, through the
  // modules given (which must outlive this); maxFrames 0 turns the walks off.
  void SetStackWalk(TStackModules* modules, size_t maxFrames);
  // The last sample's stack, leaf first: its instruction pointer, then return addresses.
  // Empty without stack walks.
  const std::vector<uint64_t>& Frames() const { return frames_; }
  // The registers the last sample read.
  const TThreadContext& Context() const { return context_; }

  // Suspends the thread, reads its instruction pointer and caller (and with stack walks one
  // copy of its live stack), resumes it, then walks the copy. False when no sample was
  // taken; otherwise ip and caller (0 when none) hold it.
  bool Capture(const TSampleTarget& target, TCodeAddress& ip, TCodeAddress& caller);
  // Capture of a thread the caller has suspended already (and that this resumes): suspending
  // every thread first and then reading each lets their waits to be stopped overlap.
  bool CaptureSuspended(const TSampleTarget& target, TCodeAddress& ip, TCodeAddress& caller);
  // The address of the call instruction just before the return address, or 0.
  TCodeAddress CallSite(TCodeAddress returnAddress);

 private:
  // Copies the stack from sp towards its top, at most capacity bytes; the bytes copied.
  uint32_t CopyStack(TCodeAddress sp, TCodeAddress stackTop, uint8_t* buffer, uint32_t capacity);
  TCodeAddress FindCaller(const uint8_t* stack, uint32_t size);
  void WalkStack(uint32_t copied);
  // Any call form ends at the return address: the walks accept every frame a call made.
  bool FollowsAnyCall(TCodeAddress returnAddress);

  class TCodeView final : public TX86CodeView {
   public:
    explicit TCodeView(TSampleCapture& capture) : capture_(capture) {}
    bool IsCode(uint32_t address) const override { return capture_.stackModules_->IsCode(address); }
    bool FollowsCall(uint32_t returnAddress) const override { return capture_.FollowsAnyCall(returnAddress); }

   private:
    TSampleCapture& capture_;
  };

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

  TStackModules* stackModules_ = nullptr;
  size_t maxFrames_ = 0;
  std::vector<uint8_t> wholeStack_;
  std::vector<uint64_t> frames_;
  TCodeView codeView_{*this};
  TX64ModuleLookup moduleLookup_;
  struct TFollowEntry {
    TCodeAddress ReturnAddress = 0;
    bool Follows = false;
  };
  // Direct-mapped by return address: a frame's code is read from the debuggee once.
  std::vector<TFollowEntry> follows_;
};

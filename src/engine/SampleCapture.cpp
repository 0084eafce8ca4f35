/*
 * Freezes a thread long enough to read its registers and copy part of its stack, then works from
 * those copies. The caller search runs while the thread is still suspended, the full walk only
 * after it was resumed. Context, buffers and code caches are reused from sample to sample, so one
 * object takes one sample at a time. Until a caller range is set its size is 0, and no caller is
 * found.
 */
#include "engine/SampleCapture.h"

#include <algorithm>
#include <cstring>

#include "engine/CallSite.h"
#include "foundation/LittleEndian.h"

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr size_t kFollowCacheSize = 4096;

}  // namespace

// Sizes the buffers up front so that samples need not. FollowsAnyCall takes a remainder by the
// size of follows_, so the table must be filled before a walk.
void TSampleCapture::SetStackWalk(TStackModules* modules, size_t maxFrames) {
  stackModules_ = modules;
  maxFrames_ = modules != nullptr ? maxFrames : 0;
  frames_.clear();
  if (maxFrames_ == 0) return;
  wholeStack_.resize(kMaxStackCopyBytes);
  frames_.reserve(maxFrames_);
  follows_.assign(kFollowCacheSize, {});
  moduleLookup_ = [this](uint64_t address) { return stackModules_->Find(address); };
}

bool TSampleCapture::Capture(const TSampleTarget& target, TCodeAddress& ip, TCodeAddress& caller) {
  frames_.clear();
  // A thread that could not be suspended must not be resumed, so this leaves before
  // CaptureSuspended.
  if (!access_.Suspend(target.Thread)) return false;
  return CaptureSuspended(target, ip, caller);
}

bool TSampleCapture::CaptureSuspended(const TSampleTarget& target, TCodeAddress& ip, TCodeAddress& caller) {
  frames_.clear();
  const bool walk = maxFrames_ > 0;
  // A 64-bit walk restores the nonvolatile registers, so it starts from all of them.
  const bool full = target.LastContext != nullptr || (walk && width_ == TAddressWidth::Bits64);
  bool taken = false;
  uint32_t copied = 0;
  if (access_.GetContext(target.Thread, full, context_)) {
    taken = true;
    if (target.LastContext) {
      // Even a rejected sample goes on to the Resume below; returning here would leave the thread
      // suspended.
      if (*target.LastContext == context_)
        taken = false;
      else
        *target.LastContext = context_;
    }
    if (taken) {
      ip = context_.Ip;
      TCodeAddress stackTop = 0;
      if (target.StackTop) {
        if (*target.StackTop == 0) {
          TCodeAddress read = access_.StackBase(target.Thread);
          *target.StackTop = read != 0 ? read : kStackTopNotKnown;
        }
        // With an unknown top stackTop stays 0, which limits CopyStack to kStackCopyBytes.
        if (*target.StackTop != kStackTopNotKnown) stackTop = *target.StackTop;
      }
      // One read of the stack serves the caller search and the walk.
      uint8_t* buffer = walk ? wholeStack_.data() : stack_.data();
      copied = CopyStack(context_.Sp, stackTop, buffer, walk ? kMaxStackCopyBytes : kStackCopyBytes);
      caller = FindCaller(buffer, std::min(copied, kStackCopyBytes));
    }
  }
  access_.Resume(target.Thread);
  if (taken && walk) WalkStack(copied);
  return taken;
}

uint32_t TSampleCapture::CopyStack(TCodeAddress sp, TCodeAddress stackTop, uint8_t* buffer, uint32_t capacity) {
  uint32_t size = stackTop != 0 ? capacity : std::min(capacity, kStackCopyBytes);
  // With sp 0x20F00 and top 0x21000 only 256 bytes are read. A top below sp is ignored, as the
  // difference would wrap.
  if (stackTop != 0 && stackTop >= sp && stackTop - sp < size) size = static_cast<uint32_t>(stackTop - sp);
  if (access_.ReadMemory(sp, buffer, size)) return size;
  // The stack may end within the page: read up to the page's end instead.
  uint32_t toPageEnd = kPageSize - static_cast<uint32_t>(sp % kPageSize);
  if (toPageEnd < size && access_.ReadMemory(sp, buffer, toPageEnd)) return toPageEnd;
  return 0;
}

TCodeAddress TSampleCapture::FindCaller(const uint8_t* stack, uint32_t size) {
  const uint32_t slot = width_ == TAddressWidth::Bits64 ? 8 : 4;
  for (uint32_t i = 0; i + slot <= size; i += slot) {
    TCodeAddress v = slot == 8 ? GetLe64(stack + i) : GetLe32(stack + i);
    // The unsigned difference checks both bounds at once: with start 0x401000, 0x400FFF wraps to a
    // huge value and is skipped.
    if (v - callerCodeStart_ >= callerCodeSize_) continue;
    TCodeAddress site = CallSite(v);
    // A value in range with no call before it is plain data, and the search goes on to the next
    // slot.
    if (site != 0 && site >= callerCodeStart_) return site;
  }
  return 0;
}

void TSampleCapture::WalkStack(uint32_t copied) {
  // The module ranges must be current before either walk looks up an address.
  stackModules_->Refresh();
  const TStackCopy copy{context_.Sp, std::span<const uint8_t>(wholeStack_.data(), copied)};
  if (width_ == TAddressWidth::Bits64) {
    // The context's integer registers in the numbering of unwind codes.
    const auto& r = context_.Registers;
    TX64Registers start;
    start.Rip = context_.Ip;
    // Rsp has number 4 and comes from Sp, so later registers move up by one: r[4] becomes Gpr[5],
    // r[14] Gpr[15].
    start.Gpr = {r[0], r[1], r[2], r[3], context_.Sp, r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14]};
    WalkX64Stack(start, copy, moduleLookup_, maxFrames_, frames_);
  } else {
    WalkX86Stack(static_cast<uint32_t>(context_.Ip), static_cast<uint32_t>(context_.Sp),
                 static_cast<uint32_t>(context_.Fp), copy, codeView_, maxFrames_, frames_);
  }
}

bool TSampleCapture::FollowsAnyCall(TCodeAddress returnAddress) {
  // Address 0x401005 gives 0x401404, slot 0x404 of 4096. Colliding addresses overwrite each other,
  // which costs only another read.
  TFollowEntry& entry = follows_[(returnAddress ^ (returnAddress >> 12)) % follows_.size()];
  if (entry.ReturnAddress == returnAddress) return entry.Follows;
  entry.ReturnAddress = returnAddress;
  std::array<uint8_t, kCallSiteCodeLength> code;
  // The 64-bit decoding of FF /2 gives the same lengths in 32-bit code (a REX byte there is an
  // instruction of its own before the call): it accepts calls through registers and memory too.
  entry.Follows = returnAddress >= kCallSiteCodeLength &&
                  access_.ReadMemory(returnAddress - kCallSiteCodeLength, code.data(), kCallSiteCodeLength) &&
                  CallSiteBefore(code, returnAddress, true) != 0;
  return entry.Follows;
}

// Looks through a small ring of recent answers first. Failures are kept as 0 too, so an unreadable
// address is not read again while its entry lasts.
TCodeAddress TSampleCapture::CallSite(TCodeAddress returnAddress) {
  for (const TCallSiteEntry& entry : callSites_)
    if (entry.ReturnAddress == returnAddress) return entry.CallSite;
  TCallSiteEntry& entry = callSites_[nextCallSite_];
  entry.ReturnAddress = returnAddress;
  std::array<uint8_t, kCallSiteCodeLength> code;
  TCodeAddress site = 0;
  if (returnAddress >= kCallSiteCodeLength &&
      access_.ReadMemory(returnAddress - kCallSiteCodeLength, code.data(), kCallSiteCodeLength))
    site = CallSiteBefore(code, returnAddress, width_ == TAddressWidth::Bits64);
  entry.CallSite = site;
  nextCallSite_ = (nextCallSite_ + 1) % callSites_.size();
  return site;
}

#include "engine/SampleCapture.h"

#include <cstring>

#include "engine/CallSite.h"
#include "foundation/LittleEndian.h"

namespace {

constexpr uint32_t kPageSize = 4096;

}  // namespace

bool TSampleCapture::Capture(const TSampleTarget& target, TCodeAddress& ip, TCodeAddress& caller) {
  if (!access_.Suspend(target.Thread)) return false;
  bool taken = false;
  if (access_.GetContext(target.Thread, target.LastContext != nullptr, context_)) {
    taken = true;
    if (target.LastContext) {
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
        if (*target.StackTop != kStackTopNotKnown) stackTop = *target.StackTop;
      }
      caller = FindCaller(context_.Sp, stackTop);
    }
  }
  access_.Resume(target.Thread);
  return taken;
}

TCodeAddress TSampleCapture::FindCaller(TCodeAddress sp, TCodeAddress stackTop) {
  uint32_t size = kStackCopyBytes;
  if (stackTop != 0 && stackTop >= sp && stackTop - sp < size) size = static_cast<uint32_t>(stackTop - sp);
  uint32_t read = 0;
  if (access_.ReadMemory(sp, stack_.data(), size)) {
    read = size;
  } else {
    // The stack may end within the page: read up to the page's end instead.
    uint32_t toPageEnd = kPageSize - static_cast<uint32_t>(sp % kPageSize);
    if (toPageEnd < kStackCopyBytes && access_.ReadMemory(sp, stack_.data(), toPageEnd)) read = toPageEnd;
  }
  const uint32_t slot = width_ == TAddressWidth::Bits64 ? 8 : 4;
  for (uint32_t i = 0; i + slot <= read; i += slot) {
    TCodeAddress v = slot == 8 ? GetLe64(stack_.data() + i) : GetLe32(stack_.data() + i);
    if (v - callerCodeStart_ >= callerCodeSize_) continue;
    TCodeAddress site = CallSite(v);
    if (site != 0 && site >= callerCodeStart_) return site;
  }
  return 0;
}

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

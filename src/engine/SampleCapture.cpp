#include "engine/SampleCapture.h"

#include <cstring>

#include "foundation/LittleEndian.h"

namespace {

constexpr uint32_t kPageSize = 4096;
constexpr uint8_t kNearCall = 0xE8;      // call rel32, 5 bytes
constexpr uint8_t kIndirectCall = 0xFF;  // call [mem32], 6 bytes

}  // namespace

bool TSampleCapture::Capture(const TSampleTarget& target, uint32_t& eip, uint32_t& caller) {
  if (!access_.Suspend(target.Thread)) return false;
  bool taken = false;
  uint32_t flags = target.LastContext ? kContextFull : kContextControl;
  if (access_.GetContext(target.Thread, flags, context_.data())) {
    taken = true;
    if (target.LastContext) {
      if (std::memcmp(target.LastContext->data(), context_.data(), kContextSize) == 0)
        taken = false;
      else
        *target.LastContext = context_;
    }
    if (taken) {
      eip = GetLe32(context_.data() + kContextEip);
      uint32_t stackTop = 0;
      if (target.StackTop) {
        if (*target.StackTop == 0) {
          uint32_t read = access_.StackBase(target.Thread);
          *target.StackTop = read != 0 ? read : kStackTopNotKnown;
        }
        if (*target.StackTop != kStackTopNotKnown) stackTop = *target.StackTop;
      }
      caller = FindCaller(GetLe32(context_.data() + kContextEsp), stackTop);
    }
  }
  access_.Resume(target.Thread);
  return taken;
}

uint32_t TSampleCapture::FindCaller(uint32_t esp, uint32_t stackTop) {
  uint32_t size = kStackCopyBytes;
  if (stackTop != 0 && stackTop - esp < size) size = stackTop - esp;
  uint32_t read = 0;
  if (access_.ReadMemory(esp, stack_.data(), size)) {
    read = size;
  } else {
    // The stack may end within the page: read up to the page's end instead.
    uint32_t toPageEnd = kPageSize - (esp % kPageSize);
    if (toPageEnd < kStackCopyBytes && access_.ReadMemory(esp, stack_.data(), toPageEnd)) read = toPageEnd;
  }
  for (uint32_t i = 0; i < read / 4; ++i) {
    uint32_t v = GetLe32(stack_.data() + i * 4);
    if (v - callerCodeStart_ >= callerCodeSize_) continue;
    uint32_t site = CallSite(v);
    if (site != 0 && site >= callerCodeStart_) return site;
  }
  return 0;
}

uint32_t TSampleCapture::CallSite(uint32_t returnAddress) {
  for (const TCallSiteEntry& entry : callSites_)
    if (entry.ReturnAddress == returnAddress) return entry.CallSite;
  TCallSiteEntry& entry = callSites_[nextCallSite_];
  entry.ReturnAddress = returnAddress;
  uint8_t code[8];
  uint32_t site = 0;
  if (access_.ReadMemory(returnAddress - 8, code, sizeof(code))) {
    if (code[3] == kNearCall)
      site = returnAddress - 5;
    else if (code[2] == kIndirectCall)
      site = returnAddress - 6;
  }
  entry.CallSite = site;
  nextCallSite_ = (nextCallSite_ + 1) % callSites_.size();
  return site;
}

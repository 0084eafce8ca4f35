#include "engine/StackWalkX86.h"

#include <algorithm>

namespace {

constexpr uint64_t kSlotLength = 4;
// How far above ESP the return address of a frameless leaf may lie: a few saved registers,
// a small local area, the arguments pushed so far for the next call.
constexpr uint64_t kLeafScanLength = 128;

class TX86Walk {
 public:
  TX86Walk(const TStackCopy& stack, const TX86CodeView& code, size_t maxFrames,
           std::vector<uint64_t>& frames)
      : stack_(stack), code_(code), maxFrames_(maxFrames), frames_(frames) {}

  // Returns false once the frames are full.
  bool Add(uint32_t returnAddress) {
    frames_.push_back(returnAddress);
    return frames_.size() < maxFrames_;
  }

  bool IsReturnAddress(uint32_t value) const {
    return code_.IsCode(value) && code_.FollowsCall(value);
  }

  // Whether a frame at frame, at or above passed, holds a checked return address.
  bool IsFrame(uint64_t frame, uint64_t passed, uint32_t& saved, uint32_t& returnAddress) const {
    return frame % kSlotLength == 0 && frame >= passed && stack_.Read32(frame, saved) &&
           stack_.Read32(frame + kSlotLength, returnAddress) && IsReturnAddress(returnAddress);
  }

  // The leaf's callers without a frame, in [passed, frame). False once the frames are full.
  bool AddLeafCallers(uint64_t passed, uint64_t frame) {
    uint64_t end = frame - passed > kLeafScanLength ? passed + kLeafScanLength : frame;
    uint64_t counted = 0;  // the slot after the last one counted, 0 before the first
    for (uint64_t slot = passed; slot < end; slot += kSlotLength) {
      if (counted != 0 && slot != counted) return true;
      uint32_t value = 0;
      if (!stack_.Read32(slot, value) || !IsReturnAddress(value)) continue;
      if (!Add(value)) return false;
      counted = slot + kSlotLength;
    }
    return true;
  }

  // Follows the chain from frame. Returns false when the walk is over; otherwise passed is
  // the slot above the last one taken, where the chain broke.
  bool FollowChain(uint64_t frame, uint64_t& passed) {
    for (;;) {
      uint32_t saved = 0, returnAddress = 0;
      if (!IsFrame(frame, passed, saved, returnAddress)) return true;
      if (!Add(returnAddress)) return false;
      passed = frame + 2 * kSlotLength;
      if (saved == 0 || saved >= stack_.Base + stack_.Bytes.size()) return false;
      frame = saved;
    }
  }

  // Scans up from passed, counting every checked slot, until one lies just above a saved frame
  // pointer. Returns false when the walk is over; otherwise frame and passed resume the chain.
  bool Scan(uint64_t& frame, uint64_t& passed) {
    const uint64_t start = passed;
    uint32_t value = 0;
    for (uint64_t slot = start; stack_.Read32(slot, value); slot += kSlotLength) {
      if (!IsReturnAddress(value)) continue;
      if (!Add(value)) return false;
      uint32_t savedFrame = 0, saved = 0, returnAddress = 0;
      if (slot >= start + kSlotLength && stack_.Read32(slot - kSlotLength, savedFrame) &&
          IsFrame(savedFrame, slot + kSlotLength, saved, returnAddress)) {
        frame = savedFrame;
        passed = slot + kSlotLength;
        return true;
      }
    }
    return false;
  }

 private:
  const TStackCopy& stack_;
  const TX86CodeView& code_;
  size_t maxFrames_;
  std::vector<uint64_t>& frames_;
};

}  // namespace

size_t WalkX86Stack(uint32_t eip, uint32_t esp, uint32_t ebp, const TStackCopy& stack,
                    const TX86CodeView& code, size_t maxFrames, std::vector<uint64_t>& frames) {
  frames.clear();
  if (maxFrames == 0) return 0;
  frames.push_back(eip);
  if (maxFrames == 1) return 1;
  TX86Walk walk(stack, code, maxFrames, frames);
  // Slots are 4-aligned; none lies below the copy.
  uint64_t passed = std::max<uint64_t>(esp, stack.Base);
  passed = (passed + kSlotLength - 1) / kSlotLength * kSlotLength;
  uint64_t frame = ebp;
  uint32_t saved = 0, returnAddress = 0;
  if (walk.IsFrame(frame, passed, saved, returnAddress)) {
    if (!walk.AddLeafCallers(passed, frame)) return frames.size();
  } else if (!walk.Scan(frame, passed)) {
    return frames.size();
  }
  // Each round takes at least one slot, so the walk ends within the copy.
  while (walk.FollowChain(frame, passed) && walk.Scan(frame, passed)) {
  }
  return frames.size();
}

// The call stack of a 32-bit x86 thread at a sample, walked over a copy of its stack. There
// are no unwind tables to read: the walk follows the EBP chain that `push ebp; mov ebp,esp`
// builds, and scans the slots for return addresses where there is no chain to follow.
//
// A slot holds a checked return address when its value lies in code and a call instruction
// ends there.
//
// The leaf: the sampled procedure may have no frame (a Delphi procedure without locals, a
// system DLL stub) or be in its prolog or epilog, so its return address lies below EBP. Of
// the slots from ESP up to EBP, at most 128 bytes of them, the first checked one counts, and
// so does each checked slot directly above one that counted: a frameless caller that saved
// no register and pushed no argument leaves its return address right above its callee's.
// Other checked slots there are taken as stale values in the leaf's locals, since a framed
// leaf's locals lie just there; counting them would add frames out of order.
//
// The chain: at a frame pointer F, 4-aligned, inside the copy and above every slot already
// taken, [F+4] must be a checked return address and [F] is the caller's frame pointer. A
// saved frame pointer of 0 ends the walk (the thread's first frame); so does one above the
// copy's end, since the copy may stop short of a stack that goes on.
//
// Where the chain breaks (EBP shows no frame; a saved frame pointer is misaligned or lies below
// the slots taken; a frame holds no checked return address), every checked slot above the last
// one taken counts, until one lies just above a saved frame pointer: the slot below it holds
// the address of a frame further up whose own return address is checked. The chain resumes
// from that frame.
//
// What the walk misses or gets wrong:
// - A frameless procedure other than directly above the leaf: its callee saved the frame
//   pointer of the procedure below, so the chain steps over it. The slots between two frames
//   are not scanned, since every frame's locals may hold stale return addresses.
// - A second frameless caller above the leaf, unless the first one pushed nothing.
// - A framed leaf whose locals (within 128 bytes of ESP) hold the return address of an
//   earlier, finished call: it shows as one frame between the leaf and its caller.
// - Code that uses EBP as a general register: when its value looks like a frame the chain
//   follows it; otherwise the scan counts every checked slot, stale ones included, and may
//   resume the chain at a stale frame left by an earlier call.
// - Tail calls: a procedure that jumps to another after leaving its frame does not appear.
// - Calls whose form the code view does not recognise break the chain at that frame.
// - The part of the stack beyond the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/StackCopy.h"

// What the walk asks of the debuggee's code. Answers come from caches, never from a read in
// the debuggee per frame.
class TX86CodeView {
 public:
  virtual ~TX86CodeView() = default;
  // The address lies in the code of a module of the program or of a system DLL.
  virtual bool IsCode(uint32_t address) const = 0;
  // A call instruction ends exactly at returnAddress.
  virtual bool FollowsCall(uint32_t returnAddress) const = 0;
};

// The return addresses that make the stack, leaf first: frames[0] is eip, then at most
// maxFrames - 1 return addresses. frames is overwritten, and not reallocated when its capacity
// is at least maxFrames. Returns frames.size(). Reads only inside stack.
size_t WalkX86Stack(uint32_t eip, uint32_t esp, uint32_t ebp, const TStackCopy& stack,
                    const TX86CodeView& code, size_t maxFrames, std::vector<uint64_t>& frames);

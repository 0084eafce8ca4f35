// Whole call stacks of 64-bit programs: the unwind data of each module (its exception
// directory), copied once, and a walk over a copy of the stack that uses it. Nothing is
// allocated per sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/StackCopy.h"

class TPeImage;

// x64 integer registers in the numbering of unwind codes: 0 RAX, 1 RCX, 2 RDX, 3 RBX, 4 RSP,
// 5 RBP, 6 RSI, 7 RDI, 8-15 R8-R15.
constexpr unsigned kX64Rsp = 4;
constexpr unsigned kX64Rbp = 5;

struct TX64Registers {
  uint64_t Rip = 0;
  std::array<uint64_t, 16> Gpr{};

  uint64_t Rsp() const { return Gpr[kX64Rsp]; }
};

// What Rip holds. A return address may follow a call that ends its function (a call that does
// not return), so its function is the one holding Rip - 1; an interrupted Rip is exact.
enum class TX64RipKind { Interrupted, ReturnAddress };

// One module's unwind data, copied out of its PE32+ image once: the function table sorted by
// start, the unwind infos with their chained entries, and the code of every place where an
// epilogue could start, so that the image can be closed.
class TX64ModuleUnwind {
 public:
  // An image without an exception directory gives an empty table: all its code is leaf code.
  // An image that is not PE32+ or whose directory lies outside the file gives an unreadable
  // one.
  static std::shared_ptr<const TX64ModuleUnwind> FromImage(const TPeImage& image);
  // Never throws: a file that cannot be read gives an unreadable table.
  static std::shared_ptr<const TX64ModuleUnwind> FromFile(const std::string& fileName);

  // False when the data could not be read: then no frame in the module can be unwound.
  bool Readable() const { return readable_; }
  size_t FunctionCount() const { return functions_.size(); }
  uint32_t ImageSize() const { return imageSize_; }

  // Unwinds one frame whose Rip lies in this module loaded at imageBase: on success regs
  // describe the caller (Rip its return address, Rsp after the return, the nonvolatile
  // registers restored from the stack copy) and ripKind what the new Rip is. Code without a
  // function entry is a leaf: the return address is at Rsp. On failure (a slot outside the
  // copy, damaged data) regs and ripKind are left as they were.
  bool UnwindFrame(uint64_t imageBase, TX64Registers& regs, const TStackCopy& stack,
                   TX64RipKind& ripKind) const;
  // The same for a sampled (interrupted) Rip.
  bool UnwindFrame(uint64_t imageBase, TX64Registers& regs, const TStackCopy& stack) const;

 private:
  struct TFunction {
    uint32_t Begin;
    uint32_t End;
    uint32_t Info;  // offset in infos_, or kNoInfo
  };
  struct TInfoAt {
    uint32_t Rva;
    uint32_t Offset;  // in infos_
  };
  // Code from which an epilogue may run, up to the function's end at most.
  struct TCodeRange {
    uint32_t Rva;
    uint32_t Length;
    uint32_t Offset;  // in code_
  };
  static constexpr uint32_t kNoInfo = UINT32_MAX;

  TX64ModuleUnwind() = default;
  void Load(const TPeImage& image);
  uint32_t CopyInfo(const TPeImage& image, uint32_t rva, std::unordered_map<uint32_t, uint32_t>& copied);
  void FindEpilogues(const TPeImage& image, const TFunction& function);
  const TFunction* FunctionAt(uint32_t rva) const;
  const TCodeRange* CodeRangeAt(uint32_t rva) const;
  bool FindInfo(uint32_t rva, uint32_t& offset) const;
  unsigned FrameRegisterOf(const TFunction& function) const;
  bool UnwindWithCodes(const TFunction& function, uint32_t rva, TX64Registers& regs,
                       const TStackCopy& stack, bool& machineFrame) const;

  bool readable_ = false;
  uint32_t imageSize_ = 0;
  std::vector<TFunction> functions_;  // sorted by Begin
  std::vector<TInfoAt> infoIndex_;    // sorted by Rva
  std::vector<uint8_t> infos_;
  std::vector<TCodeRange> codeRanges_;  // sorted by Rva, not overlapping
  std::vector<uint8_t> code_;
};

// Where code lies: the load base and unwind data of the module holding an address; a null
// Unwind when the address is in no known module. Called once per frame: it must not allocate.
struct TX64CodeModule {
  uint64_t Base = 0;
  const TX64ModuleUnwind* Unwind = nullptr;
};
using TX64ModuleLookup = std::function<TX64CodeModule(uint64_t address)>;

// Walks from the sampled registers: frames[0] = Rip, then each return address, leaf first, at
// most maxFrames. Stops, keeping what was found, at Rip 0, a slot outside the copy, damaged
// data, an Rsp that does not grow (a cycle), or a return address in no module (kept as the
// last frame; a sampled Rip in no module is taken as a leaf's). Returns frames.size();
// allocates nothing when frames has the capacity.
size_t WalkX64Stack(const TX64Registers& start, const TStackCopy& stack,
                    const TX64ModuleLookup& modules, size_t maxFrames,
                    std::vector<uint64_t>& frames);

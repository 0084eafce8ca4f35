// The x64 exception directory (data directory 3) holds RUNTIME_FUNCTION entries of 12 bytes:
// BeginAddress, EndAddress and UnwindData, all RVAs, sorted by start. UnwindData points at a
// 4-byte aligned UNWIND_INFO:
//   byte 0  version (bits 0-2: 1, or 2 with epilogue codes first) and flags (bits 3-7:
//           1 exception handler, 2 termination handler, 4 chained)
//   byte 1  SizeOfProlog
//   byte 2  CountOfCodes, in 16-bit slots
//   byte 3  frame register (bits 0-3, 0 for none) and its offset from Rsp / 16 (bits 4-7)
//   then the slots, padded to an even count, and for a chained info the RUNTIME_FUNCTION of
//   the parent whose unwind info applies after this one.
// A code's first slot holds the prolog offset just past its instruction, the operation
// (bits 0-3) and its operand (bits 4-7); some operations take one or two slots more. The codes
// run in the reverse order of the prolog, so unwinding reads them first to last.
#include "engine/StackWalkX64.h"

#include <algorithm>
#include <span>
#include <unordered_map>

#include "debuginfo/PeImage.h"
#include "foundation/LittleEndian.h"

namespace {

constexpr int kExceptionDirectory = 3;
constexpr uint32_t kRuntimeFunctionLength = 12;
constexpr uint32_t kInfoHeaderLength = 4;
constexpr uint8_t kFlagChained = 4;
// Chains are one or two deep in practice; a longer one is taken as a loop.
constexpr int kMaxChainDepth = 32;

enum : uint8_t {
  kPushNonvol = 0,
  kAllocLarge = 1,
  kAllocSmall = 2,
  kSetFpreg = 3,
  kSaveNonvol = 4,
  kSaveNonvolFar = 5,
  kEpilogOrSaveXmm = 6,  // version 2: an epilogue location; version 1: an old xmm save
  kSaveXmmFar = 7,
  kSaveXmm128 = 8,
  kSaveXmm128Far = 9,
  kPushMachframe = 10,
};

uint32_t InfoLength(const uint8_t* header) {
  uint32_t slots = (header[2] + 1u) & ~1u;
  uint32_t length = kInfoHeaderLength + 2 * slots;
  if ((header[0] >> 3) & kFlagChained) length += kRuntimeFunctionLength;
  return length;
}

// The slots an operation takes; 0 for an operation that no version defines.
unsigned SlotCount(uint8_t op, uint8_t operand, uint8_t version) {
  switch (op) {
    case kPushNonvol:
    case kAllocSmall:
    case kSetFpreg:
      return 1;
    case kAllocLarge:
      return operand == 0 ? 2 : operand == 1 ? 3 : 0;
    case kSaveNonvol:
    case kSaveXmm128:
      return 2;
    case kSaveNonvolFar:
    case kSaveXmmFar:
    case kSaveXmm128Far:
      return 3;
    case kEpilogOrSaveXmm:
      return version == 2 ? 1 : 2;
    case kPushMachframe:
      return operand <= 1 ? 1 : 0;
    default:
      return 0;
  }
}

// An epilogue as the x64 calling convention allows it: `add rsp, imm` or `lea rsp, [fp+disp]`,
// pops of nonvolatile registers, then `ret` or a jump out of the function.
struct TEpilogue {
  bool Add = false;
  bool Lea = false;
  unsigned LeaBase = 0;
  int64_t Displacement = 0;  // of the add or the lea
  uint8_t PopCount = 0;
  std::array<uint8_t, 16> Pops{};
  uint16_t ReturnPops = 0;  // the operand of `ret imm16`
};

bool IsRex(uint8_t b) { return (b & 0xF0) == 0x40; }

int64_t Signed32(const uint8_t* at) { return static_cast<int32_t>(GetLe32(at)); }

// The length of the epilogue starting at code[0] (at rva, in the function [begin, end)), or 0
// when none starts there.
size_t DecodeEpilogue(std::span<const uint8_t> code, uint32_t rva, uint32_t begin, uint32_t end,
                      TEpilogue& e) {
  e = {};
  size_t at = 0;
  auto has = [&](size_t n) { return code.size() - at >= n; };
  const uint8_t* c = code.data();
  if (has(4) && c[0] == 0x48 && c[1] == 0x83 && c[2] == 0xC4) {  // add rsp, imm8
    e.Add = true;
    e.Displacement = static_cast<int8_t>(c[3]);
    at = 4;
  } else if (has(7) && c[0] == 0x48 && c[1] == 0x81 && c[2] == 0xC4) {  // add rsp, imm32
    e.Add = true;
    e.Displacement = Signed32(c + 3);
    at = 7;
  } else if (has(3) && (c[0] == 0x48 || c[0] == 0x49) && c[1] == 0x8D) {  // lea rsp, [base+disp]
    unsigned mod = c[2] >> 6, reg = (c[2] >> 3) & 7, rm = c[2] & 7;
    size_t length = 3 + (rm == 4 ? 1 : 0) + (mod == 1 ? 1 : mod == 2 ? 4 : 0);
    bool form = reg == 4 && mod != 3 && !(mod == 0 && rm == 5) && (rm != 4 || (has(4) && c[3] == 0x24));
    if (form && has(length)) {
      e.Lea = true;
      e.LeaBase = rm + (c[0] & 1) * 8;
      const uint8_t* disp = c + (rm == 4 ? 4 : 3);
      e.Displacement = mod == 1 ? static_cast<int8_t>(disp[0]) : mod == 2 ? Signed32(disp) : 0;
      at = length;
      if (e.LeaBase == kX64Rsp) return 0;  // not a frame register
    }
  }
  while (e.PopCount < e.Pops.size()) {
    if (has(1) && c[at] >= 0x58 && c[at] <= 0x5F && c[at] != 0x5C) {  // not pop rsp
      e.Pops[e.PopCount++] = static_cast<uint8_t>(c[at] - 0x58);
      at += 1;
    } else if (has(2) && c[at] == 0x41 && c[at + 1] >= 0x58 && c[at + 1] <= 0x5F) {
      e.Pops[e.PopCount++] = static_cast<uint8_t>(8 + c[at + 1] - 0x58);
      at += 2;
    } else {
      break;
    }
  }
  auto leaves = [&](size_t length, int64_t relative) {
    int64_t target = int64_t{rva} + int64_t(at + length) + relative;
    return target < int64_t{begin} || target >= int64_t{end};
  };
  if (has(1) && c[at] == 0xC3) return at + 1;                                  // ret
  if (has(2) && c[at] == 0xF3 && c[at + 1] == 0xC3) return at + 2;             // rep ret
  if (has(3) && c[at] == 0xC2) {                                               // ret imm16
    e.ReturnPops = GetLe16(c + at + 1);
    return at + 3;
  }
  if (has(5) && c[at] == 0xE9 && leaves(5, Signed32(c + at + 1))) return at + 5;     // jmp rel32
  if (has(2) && c[at] == 0xEB && leaves(2, static_cast<int8_t>(c[at + 1]))) return at + 2;  // jmp rel8
  // jmp [memory] without displacement byte forms, a tail call through a table or import.
  size_t j = at + (has(1) && IsRex(c[at]) ? 1 : 0);
  if (code.size() - j >= 2 && c[j] == 0xFF && (c[j + 1] & 0xF8) == 0x20) {
    unsigned rm = c[j + 1] & 7;
    size_t length = 2;
    if (rm == 5) {
      length += 4;  // RIP-relative
    } else if (rm == 4) {
      if (code.size() - j < 3) return 0;
      length += 1 + ((c[j + 2] & 7) == 5 ? 4 : 0);
    }
    if (code.size() - j >= length) return j + length;
  }
  return 0;
}

}  // namespace

std::shared_ptr<const TX64ModuleUnwind> TX64ModuleUnwind::FromImage(const TPeImage& image) {
  std::shared_ptr<TX64ModuleUnwind> unwind(new TX64ModuleUnwind);
  unwind->Load(image);
  return unwind;
}

std::shared_ptr<const TX64ModuleUnwind> TX64ModuleUnwind::FromFile(const std::string& fileName) {
  try {
    TPeImage image(false);
    image.SetFileName(fileName);
    return FromImage(image);
  } catch (...) {
    return std::shared_ptr<const TX64ModuleUnwind>(new TX64ModuleUnwind);
  }
}

void TX64ModuleUnwind::Load(const TPeImage& image) {
  if (!image.IsLoaded() || image.OptionalHeader().Magic != kImageNtOptionalHdr64Magic) return;
  imageSize_ = image.OptionalHeader().SizeOfImage;
  TImageDataDirectory directory = image.DataDirectory(kExceptionDirectory);
  if (directory.VirtualAddress == 0 || directory.Size < kRuntimeFunctionLength) {
    readable_ = true;
    return;
  }
  uint32_t count = directory.Size / kRuntimeFunctionLength;
  std::span<const uint8_t> table = image.RvaToBytes(directory.VirtualAddress, count * kRuntimeFunctionLength);
  if (table.empty()) return;

  std::unordered_map<uint32_t, uint32_t> copied;  // functions share few infos
  functions_.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = table.data() + i * kRuntimeFunctionLength;
    TFunction f{GetLe32(entry), GetLe32(entry + 4), kNoInfo};
    if (f.Begin >= f.End || f.End > imageSize_) continue;  // no Rip in the module can be there
    f.Info = CopyInfo(image, GetLe32(entry + 8), copied);
    functions_.push_back(f);
  }
  std::sort(functions_.begin(), functions_.end(),
            [](const TFunction& a, const TFunction& b) { return a.Begin < b.Begin; });
  functions_.erase(std::unique(functions_.begin(), functions_.end(),
                               [](const TFunction& a, const TFunction& b) { return a.Begin == b.Begin; }),
                   functions_.end());
  infoIndex_.reserve(copied.size());
  for (const auto& [rva, offset] : copied) infoIndex_.push_back({rva, offset});
  std::sort(infoIndex_.begin(), infoIndex_.end(), [](const TInfoAt& a, const TInfoAt& b) { return a.Rva < b.Rva; });
  for (const TFunction& f : functions_) FindEpilogues(image, f);
  // Already in order unless damaged entries overlap.
  std::sort(codeRanges_.begin(), codeRanges_.end(),
            [](const TCodeRange& a, const TCodeRange& b) { return a.Rva < b.Rva; });
  readable_ = true;
}

// Copies the unwind info at rva and the infos its chain leads to; kNoInfo when the first is
// not in the image. copied maps the RVA of each info copied so far to its offset in infos_.
uint32_t TX64ModuleUnwind::CopyInfo(const TPeImage& image, uint32_t rva,
                                    std::unordered_map<uint32_t, uint32_t>& copied) {
  uint32_t first = kNoInfo;
  for (int depth = 0; depth < kMaxChainDepth; ++depth) {
    auto known = copied.find(rva);
    if (known != copied.end()) {
      if (depth == 0) first = known->second;
      break;
    }
    std::span<const uint8_t> header = image.RvaToBytes(rva, kInfoHeaderLength);
    if (header.empty()) break;
    uint32_t length = InfoLength(header.data());
    std::span<const uint8_t> info = image.RvaToBytes(rva, length);
    if (info.empty()) break;
    uint32_t offset = static_cast<uint32_t>(infos_.size());
    infos_.insert(infos_.end(), info.begin(), info.end());
    copied.emplace(rva, offset);
    if (depth == 0) first = offset;
    if (!((info[0] >> 3) & kFlagChained)) break;
    rva = GetLe32(info.data() + length - kRuntimeFunctionLength + 8);
  }
  return first;
}

// Notes every place in the function where an epilogue could start, with the code up to its
// end, so that a Rip there can be recognised after the image is closed. Places inside other
// instructions are noted too: no Rip stops there.
void TX64ModuleUnwind::FindEpilogues(const TPeImage& image, const TFunction& function) {
  std::span<const uint8_t> code = image.RvaToBytes(function.Begin, function.End - function.Begin);
  TEpilogue e;
  size_t rangeStart = 0, rangeEnd = 0;
  auto flush = [&] {
    if (rangeEnd == rangeStart) return;
    codeRanges_.push_back({function.Begin + static_cast<uint32_t>(rangeStart),
                           static_cast<uint32_t>(rangeEnd - rangeStart), static_cast<uint32_t>(code_.size())});
    code_.insert(code_.end(), code.begin() + rangeStart, code.begin() + rangeEnd);
  };
  for (size_t at = 0; at < code.size(); ++at) {
    size_t length = DecodeEpilogue(code.subspan(at), function.Begin + static_cast<uint32_t>(at),
                                   function.Begin, function.End, e);
    if (length == 0) continue;
    if (at > rangeEnd) {
      flush();
      rangeStart = at;
    }
    rangeEnd = std::max(rangeEnd, at + length);
  }
  flush();
}

const TX64ModuleUnwind::TFunction* TX64ModuleUnwind::FunctionAt(uint32_t rva) const {
  auto after = std::upper_bound(functions_.begin(), functions_.end(), rva,
                                [](uint32_t value, const TFunction& f) { return value < f.Begin; });
  if (after == functions_.begin()) return nullptr;
  const TFunction& f = *(after - 1);
  return rva < f.End ? &f : nullptr;
}

const TX64ModuleUnwind::TCodeRange* TX64ModuleUnwind::CodeRangeAt(uint32_t rva) const {
  auto after = std::upper_bound(codeRanges_.begin(), codeRanges_.end(), rva,
                                [](uint32_t value, const TCodeRange& r) { return value < r.Rva; });
  if (after == codeRanges_.begin()) return nullptr;
  const TCodeRange& r = *(after - 1);
  return rva - r.Rva < r.Length ? &r : nullptr;
}

bool TX64ModuleUnwind::FindInfo(uint32_t rva, uint32_t& offset) const {
  auto at = std::lower_bound(infoIndex_.begin(), infoIndex_.end(), rva,
                             [](const TInfoAt& i, uint32_t value) { return i.Rva < value; });
  if (at == infoIndex_.end() || at->Rva != rva) return false;
  offset = at->Offset;
  return true;
}

// The frame register an epilogue's lea may start from: the first one along the chain, since a
// fragment's own info may leave it to its parent.
unsigned TX64ModuleUnwind::FrameRegisterOf(const TFunction& function) const {
  uint32_t offset = function.Info;
  for (int depth = 0; depth < kMaxChainDepth && offset != kNoInfo; ++depth) {
    const uint8_t* info = infos_.data() + offset;
    if (info[3] & 0x0F) return info[3] & 0x0F;
    if (!((info[0] >> 3) & kFlagChained)) break;
    uint32_t length = InfoLength(info);
    if (!FindInfo(GetLe32(info + length - kRuntimeFunctionLength + 8), offset)) break;
  }
  return 0;
}

// Undoes the prolog as the unwind codes describe it, the function's own then its parents';
// leaves the return address (or the restored machine frame) to the caller.
bool TX64ModuleUnwind::UnwindWithCodes(const TFunction& function, uint32_t rva, TX64Registers& regs,
                                       const TStackCopy& stack, bool& machineFrame) const {
  uint32_t offset = function.Info;
  if (offset == kNoInfo) return false;
  const uint64_t ipOffset = rva - function.Begin;
  uint64_t& rsp = regs.Gpr[kX64Rsp];
  for (int depth = 0; depth < kMaxChainDepth; ++depth) {
    // Copied whole on load, so the header and slots lie inside infos_.
    const uint8_t* info = infos_.data() + offset;
    const uint8_t version = info[0] & 7;
    if (version != 1 && version != 2) return false;
    const unsigned count = info[2];
    const unsigned frameRegister = info[3] & 0x0F;
    const uint64_t frameOffset = (info[3] >> 4) * uint64_t{16};
    const uint8_t* slots = info + kInfoHeaderLength;
    // Only the function's own prolog can be in progress: a parent's ran before the fragment.
    const bool inProlog = depth == 0 && ipOffset < info[1];
    auto applies = [&](unsigned i) { return !inProlog || slots[2 * i] <= ipOffset; };

    // A frame register, once set, is where the fixed frame starts, whatever the body did to
    // Rsp since; the saves are relative to it.
    bool framed = false;
    for (unsigned i = 0; i < count;) {
      uint8_t op = slots[2 * i + 1] & 0x0F, operand = slots[2 * i + 1] >> 4;
      unsigned n = SlotCount(op, operand, version);
      if (n == 0 || i + n > count) return false;
      if (op == kSetFpreg && applies(i)) framed = true;
      i += n;
    }
    uint64_t frameBase = 0;
    if (framed) {
      if (frameRegister == 0) return false;
      frameBase = regs.Gpr[frameRegister] - frameOffset;
      rsp = frameBase;
    }

    for (unsigned i = 0; i < count;) {
      const uint8_t op = slots[2 * i + 1] & 0x0F, operand = slots[2 * i + 1] >> 4;
      const unsigned n = SlotCount(op, operand, version);
      const uint8_t* extra = slots + 2 * i + 2;
      const bool skip = (op == kEpilogOrSaveXmm && version == 2) || !applies(i);
      i += n;
      if (skip) continue;
      switch (op) {
        case kPushNonvol:
          if (!stack.Read64(rsp, regs.Gpr[operand])) return false;
          rsp += 8;
          break;
        case kAllocLarge:
          rsp += operand == 0 ? uint64_t{GetLe16(extra)} * 8 : GetLe32(extra);
          break;
        case kAllocSmall:
          rsp += uint64_t{operand} * 8 + 8;
          break;
        case kSetFpreg:
          rsp = frameBase;
          break;
        case kSaveNonvol:
          if (!stack.Read64(rsp + uint64_t{GetLe16(extra)} * 8, regs.Gpr[operand])) return false;
          break;
        case kSaveNonvolFar:
          if (!stack.Read64(rsp + GetLe32(extra), regs.Gpr[operand])) return false;
          break;
        case kPushMachframe: {
          // Rip, CS, EFLAGS, the old Rsp and SS, after an error code when operand is 1.
          uint64_t frame = rsp + uint64_t{operand} * 8;
          uint64_t oldRsp = 0;
          if (!stack.Read64(frame, regs.Rip) || !stack.Read64(frame + 24, oldRsp)) return false;
          rsp = oldRsp;
          machineFrame = true;
          break;
        }
        default:  // xmm saves: only integer registers are followed
          break;
      }
    }
    if (!((info[0] >> 3) & kFlagChained)) return true;
    const uint8_t* parent = info + InfoLength(info) - kRuntimeFunctionLength;
    if (!FindInfo(GetLe32(parent + 8), offset)) return false;
  }
  return false;
}

bool TX64ModuleUnwind::UnwindFrame(uint64_t imageBase, TX64Registers& regs, const TStackCopy& stack,
                                   TX64RipKind& ripKind) const {
  if (!readable_ || regs.Rip < imageBase || regs.Rip - imageBase >= imageSize_) return false;
  const uint32_t rva = static_cast<uint32_t>(regs.Rip - imageBase);
  const uint32_t lookupRva = ripKind == TX64RipKind::ReturnAddress ? rva - 1 : rva;
  if (lookupRva >= imageSize_) return false;
  TX64Registers next = regs;
  uint64_t& rsp = next.Gpr[kX64Rsp];
  bool machineFrame = false;

  const TFunction* function = FunctionAt(lookupRva);
  if (function) {
    if (function->Info == kNoInfo) return false;
    const TCodeRange* range = rva < function->End ? CodeRangeAt(rva) : nullptr;
    TEpilogue e;
    bool inEpilogue = false;
    if (range && range->Rva >= function->Begin) {
      size_t into = rva - range->Rva;
      std::span<const uint8_t> code(code_.data() + range->Offset + into, range->Length - into);
      inEpilogue = DecodeEpilogue(code, rva, function->Begin, function->End, e) != 0 &&
                   (!e.Lea || e.LeaBase == FrameRegisterOf(*function));
    }
    // The prolog is checked first: a prolog is never mistaken for an epilogue.
    if (inEpilogue && rva - function->Begin >= infos_[function->Info + 1]) {
      if (e.Add) rsp += static_cast<uint64_t>(e.Displacement);
      if (e.Lea) rsp = next.Gpr[e.LeaBase] + static_cast<uint64_t>(e.Displacement);
      for (uint8_t i = 0; i < e.PopCount; ++i) {
        if (!stack.Read64(rsp, next.Gpr[e.Pops[i]])) return false;
        rsp += 8;
      }
      if (!stack.Read64(rsp, next.Rip)) return false;
      rsp += 8 + e.ReturnPops;
      regs = next;
      ripKind = TX64RipKind::ReturnAddress;
      return true;
    }
    if (!UnwindWithCodes(*function, rva, next, stack, machineFrame)) return false;
  }
  if (!machineFrame) {
    if (!stack.Read64(rsp, next.Rip)) return false;
    rsp += 8;
  }
  regs = next;
  ripKind = machineFrame ? TX64RipKind::Interrupted : TX64RipKind::ReturnAddress;
  return true;
}

bool TX64ModuleUnwind::UnwindFrame(uint64_t imageBase, TX64Registers& regs, const TStackCopy& stack) const {
  TX64RipKind kind = TX64RipKind::Interrupted;
  return UnwindFrame(imageBase, regs, stack, kind);
}

size_t WalkX64Stack(const TX64Registers& start, const TStackCopy& stack, const TX64ModuleLookup& modules,
                    size_t maxFrames, std::vector<uint64_t>& frames) {
  frames.clear();
  TX64Registers regs = start;
  TX64RipKind kind = TX64RipKind::Interrupted;
  while (frames.size() < maxFrames && regs.Rip != 0) {
    frames.push_back(regs.Rip);
    if (frames.size() == maxFrames) break;
    const uint64_t rsp = regs.Rsp();
    TX64CodeModule module = modules(kind == TX64RipKind::ReturnAddress ? regs.Rip - 1 : regs.Rip);
    if (module.Unwind) {
      if (!module.Unwind->UnwindFrame(module.Base, regs, stack, kind)) break;
    } else if (frames.size() == 1) {  // code outside every module, such as generated code
      if (!stack.Read64(rsp, regs.Rip)) break;
      regs.Gpr[kX64Rsp] = rsp + 8;
      kind = TX64RipKind::ReturnAddress;
    } else {
      break;
    }
    if (regs.Rsp() <= rsp) break;
  }
  return frames.size();
}

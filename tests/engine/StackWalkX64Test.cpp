// The x64 unwinder over small modules made in memory (code, unwind infos and a function table
// in a PE32+ image) and stacks made to match, and over the real Delphi 64-bit files.
#include "engine/StackWalkX64.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>

#include "Td32Builder.h"
#include "TestSupport.h"
#include "debuginfo/PeImage.h"
#include "foundation/LittleEndian.h"

namespace {

constexpr uint64_t kImageBase = 0x1'4000'0000;
constexpr uint64_t kStackBase = 0x7FF0'0000;
constexpr uint64_t kRsp0 = kStackBase + 0x100;  // the sampled Rsp unless a case moves it
constexpr uint64_t kReturn = 0x1'4000'2345;
constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kTableRoom = 0x100;  // the function table comes first, in room kept for it

enum : uint8_t {
  kPush = 0,
  kAllocLarge = 1,
  kAllocSmall = 2,
  kSetFpreg = 3,
  kSave = 4,
  kSaveFar = 5,
  kSaveXmm = 8,
  kSaveXmmFar = 9,
  kMachframe = 10
};
constexpr unsigned kRbx = 3, kRbp = 5, kRsi = 6, kR12 = 12, kR14 = 14;

// The first slot of an unwind code.
constexpr uint16_t Op(uint8_t codeOffset, uint8_t op, uint8_t operand) {
  return static_cast<uint16_t>(codeOffset | (op | operand << 4) << 8);
}

// A version 1 unwind info with these slots; version and flags may be replaced whole.
std::vector<uint8_t> Info(uint8_t prologSize, std::vector<uint16_t> slots, uint8_t frameRegister = 0,
                          uint8_t frameOffsetBy16 = 0, uint8_t versionAndFlags = 1) {
  std::vector<uint8_t> info = {versionAndFlags, prologSize, static_cast<uint8_t>(slots.size()),
                               static_cast<uint8_t>(frameRegister | frameOffsetBy16 << 4)};
  if (slots.size() % 2) slots.push_back(0);
  for (uint16_t s : slots) info.push_back(static_cast<uint8_t>(s)), info.push_back(static_cast<uint8_t>(s >> 8));
  return info;
}

// The same info chained to the parent function [begin, end) whose unwind info is at parentInfo.
std::vector<uint8_t> Chained(std::vector<uint8_t> info, uint32_t begin, uint32_t end, uint32_t parentInfo) {
  info[0] |= 4 << 3;
  for (uint32_t v : {begin, end, parentInfo})
    for (int i = 0; i < 4; ++i) info.push_back(static_cast<uint8_t>(v >> 8 * i));
  return info;
}

// A PE32+ image of one section at kSectionRva: the function table first, then code and unwind
// infos in the order added.
class TModuleBuilder {
 public:
  uint32_t NextRva(uint32_t alignment) const {
    return kSectionRva + kTableRoom + static_cast<uint32_t>((body_.size() + alignment - 1) / alignment * alignment);
  }
  uint32_t Code(const std::vector<uint8_t>& bytes) { return Add(bytes, 16); }
  uint32_t AddInfo(const std::vector<uint8_t>& bytes) { return Add(bytes, 4); }
  void Function(uint32_t begin, uint32_t end, uint32_t info) { table_.push_back({begin, end, info}); }
  // Code with its own unwind info; the function's RVA.
  uint32_t Function(const std::vector<uint8_t>& code, const std::vector<uint8_t>& info) {
    uint32_t begin = Code(code);
    Function(begin, begin + static_cast<uint32_t>(code.size()), AddInfo(info));
    return begin;
  }

  std::optional<TImageDataDirectory> Directory;  // replaces the one describing the table
  uint16_t Magic = kImageNtOptionalHdr64Magic;

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> section(kTableRoom, 0);
    for (size_t i = 0; i < table_.size(); ++i)
      for (int j = 0; j < 3; ++j) PutLe32(section.data() + 12 * i + 4 * j, table_[i][j]);
    section.insert(section.end(), body_.begin(), body_.end());
    TPeBuilder pe;
    pe.Machine = Magic == kImageNtOptionalHdr64Magic ? kImageFileMachineAmd64 : kImageFileMachineI386;
    pe.Pe64 = Magic == kImageNtOptionalHdr64Magic;
    pe.Sections.push_back({".text", section});
    std::vector<uint8_t> bytes = pe.Build();
    TPeImage probe;
    probe.LoadFromBytes(bytes);
    TImageDataDirectory directory =
        Directory.value_or(TImageDataDirectory{kSectionRva, static_cast<uint32_t>(12 * table_.size())});
    size_t at = probe.OptionalHeaderOffset() + (pe.Pe64 ? offsetof(TImageOptionalHeader64, DataDirectory)
                                                        : offsetof(TImageOptionalHeader32, DataDirectory));
    PutLe32(bytes.data() + at + 3 * 8, directory.VirtualAddress);
    PutLe32(bytes.data() + at + 3 * 8 + 4, directory.Size);
    return bytes;
  }

  std::shared_ptr<const TX64ModuleUnwind> Unwind() const {
    std::vector<uint8_t> bytes = Build();
    TPeImage image;
    image.LoadFromBytes(bytes);
    return TX64ModuleUnwind::FromImage(image);  // copies what it needs: bytes may go
  }

 private:
  uint32_t Add(const std::vector<uint8_t>& bytes, uint32_t alignment) {
    uint32_t rva = NextRva(alignment);
    body_.resize(rva - kSectionRva - kTableRoom, 0xCC);
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return rva;
  }
  std::vector<uint8_t> body_;
  std::vector<std::array<uint32_t, 3>> table_;
};

// Code bytes followed by nops up to size.
std::vector<uint8_t> Code(std::vector<uint8_t> bytes, size_t size = 0x20) {
  bytes.resize(std::max(size, bytes.size()), 0x90);
  return bytes;
}
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A value a register held in the caller, as saved on the stack.
constexpr uint64_t Saved(unsigned reg) { return 0x5A5A'0000 + reg; }
// A register's value at the sample, which only restores change.
constexpr uint64_t Live(unsigned reg) { return 0x1111'0000 + reg; }

struct TStackSlot {
  uint64_t Offset;  // from kRsp0
  uint64_t Value;
};

// A stack copy of size bytes from kStackBase, with slots relative to kRsp0.
class TTestStack {
 public:
  explicit TTestStack(size_t size = 0x400) : bytes_(size, 0) {}
  void Put(uint64_t offset, uint64_t value) { PutLe64(bytes_.data() + (kRsp0 - kStackBase) + offset, value); }
  void Put(const std::vector<TStackSlot>& slots) {
    for (const TStackSlot& s : slots) Put(s.Offset, s.Value);
  }
  TStackCopy Copy() const { return {kStackBase, bytes_}; }

 private:
  std::vector<uint8_t> bytes_;
};

TX64Registers SampledRegisters(uint64_t rip) {
  TX64Registers regs;
  regs.Rip = rip;
  for (unsigned r = 0; r < 16; ++r) regs.Gpr[r] = Live(r);
  regs.Gpr[kX64Rsp] = kRsp0;
  return regs;
}

// push rbp; push rbx; sub rsp, 0x28 (ending at 1, 2 and 6); a body of nops from 6; then at 0x10
// the matching epilogue: add rsp, 0x28 (0x10); pop rbx (0x14); pop rbp (0x15); ret (0x16).
const std::vector<uint8_t> kFramedCode = Concat(Code({0x55, 0x53, 0x48, 0x83, 0xEC, 0x28}, 0x10),
                                                Code({0x48, 0x83, 0xC4, 0x28, 0x5B, 0x5D, 0xC3}));
const std::vector<uint8_t> kFramedInfo = Info(6, {Op(6, kAllocSmall, 4), Op(2, kPush, kRbx), Op(1, kPush, kRbp)});
// Its stack in the body: the allocation, the two pushes, the return address.
const std::vector<TStackSlot> kFramedBody = {{0x28, Saved(kRbx)}, {0x30, Saved(kRbp)}, {0x38, kReturn}};

struct TUnwindCase {
  const char* Name;
  std::vector<uint8_t> Code;
  std::vector<uint8_t> Info;  // empty: the code has no function entry
  uint32_t RipOffset;
  std::vector<TStackSlot> Slots;
  uint64_t RspOffset;  // the unwound Rsp, from kRsp0
  std::vector<unsigned> Restored;  // each from its Saved value; the rest keep their Live value
  std::vector<std::pair<unsigned, uint64_t>> Start = {};  // registers that differ at the sample
  std::vector<uint8_t> ParentInfo = {};  // when given, Info is chained to a parent with this info
  uint64_t Rip = kReturn;
  TX64RipKind Kind = TX64RipKind::ReturnAddress;
};

const TUnwindCase kUnwindCases[] = {
    {"pushes are popped last pushed first", Code({0x55, 0x53, 0x41, 0x54}),  // push rbp; push rbx; push r12
     Info(4, {Op(4, kPush, kR12), Op(2, kPush, kRbx), Op(1, kPush, kRbp)}), 0x10,
     {{0, Saved(kR12)}, {8, Saved(kRbx)}, {16, Saved(kRbp)}, {24, kReturn}}, 32, {kR12, kRbx, kRbp}},
    {"small allocation: operand * 8 + 8", Code({0x48, 0x83, 0xEC, 0x28}),  // sub rsp, 0x28
     Info(4, {Op(4, kAllocSmall, 4)}), 0x10, {{0x28, kReturn}}, 0x30, {}},
    {"large allocation: 16-bit size in eights", Code({0x48, 0x81, 0xEC, 0x00, 0x10, 0x00, 0x00}),  // sub rsp, 0x1000
     Info(7, {Op(7, kAllocLarge, 0), 0x0200}), 0x10, {{0x1000, kReturn}}, 0x1008, {}},
    {"large allocation: 32-bit size in bytes", Code({0x48, 0x81, 0xEC, 0x10, 0x00, 0x01, 0x00}),  // sub rsp, 0x10010
     Info(7, {Op(7, kAllocLarge, 1), 0x0010, 0x0001}), 0x10, {{0x10010, kReturn}}, 0x10018, {}},
    // push rbp; sub rsp, 0x40; lea rbp, [rsp+0x20]; mov [rsp+0x38], rbx; the body then moved
    // Rsp down by 0x80. The save, listed before the frame is set, is relative to the frame too.
    {"frame register less its scaled offset is the frame, wherever Rsp is",
     Code({0x55, 0x48, 0x83, 0xEC, 0x40, 0x48, 0x8D, 0x6C, 0x24, 0x20, 0x48, 0x89, 0x5C, 0x24, 0x38}),
     Info(15, {Op(15, kSave, kRbx), 0x0007, Op(10, kSetFpreg, 0), Op(5, kAllocSmall, 7), Op(1, kPush, kRbp)}, kRbp, 2),
     0x10, {{0x38, Saved(kRbx)}, {0x40, Saved(kRbp)}, {0x48, kReturn}}, 0x50, {kRbx, kRbp},
     {{kX64Rsp, kRsp0 - 0x80}, {kRbp, kRsp0 + 0x20}}},
    // sub rsp, 0x48; mov [rsp+0x20], rbx
    {"near save: offset in eights from the frame", Code({0x48, 0x83, 0xEC, 0x48, 0x48, 0x89, 0x5C, 0x24, 0x20}),
     Info(9, {Op(9, kSave, kRbx), 0x0004, Op(4, kAllocSmall, 8)}), 0x10, {{0x20, Saved(kRbx)}, {0x48, kReturn}},
     0x50, {kRbx}},
    // sub rsp, 0x10010; mov [rsp+0x10000], r14
    {"far save: 32-bit offset in bytes",
     Code({0x48, 0x81, 0xEC, 0x10, 0x00, 0x01, 0x00, 0x4C, 0x89, 0xB4, 0x24, 0x00, 0x00, 0x01, 0x00}),
     Info(15, {Op(15, kSaveFar, kR14), 0x0000, 0x0001, Op(7, kAllocLarge, 1), 0x0010, 0x0001}), 0x10,
     {{0x10000, Saved(kR14)}, {0x10010, kReturn}}, 0x10018, {kR14}},
    // sub rsp, 0x48; movaps [rsp+0x20], xmm6; movaps [rsp+0x30], xmm7. Read as codes of their
    // own, the offset slots would push RAX.
    {"xmm saves are passed over, slots and all",
     Code({0x48, 0x83, 0xEC, 0x48, 0x0F, 0x29, 0x74, 0x24, 0x20, 0x0F, 0x29, 0x7C, 0x24, 0x30}),
     Info(14, {Op(14, kSaveXmmFar, 7), 0x0030, 0x0000, Op(9, kSaveXmm, 6), 0x0002, Op(4, kAllocSmall, 8)}), 0x10,
     {{0x48, kReturn}}, 0x50, {}},
    // An interrupt entry: the processor pushed Rip, CS, EFLAGS, Rsp, SS; then push rbp.
    {"machine frame gives the interrupted Rip and Rsp", Code({0x55}),
     Info(1, {Op(1, kPush, kRbp), Op(0, kMachframe, 0)}), 0x10,
     {{0, Saved(kRbp)}, {8, 0x1'4000'1111}, {16, 0x33}, {24, 0x246}, {32, kRsp0 + 0x200}, {40, 0x2B}}, 0x200,
     {kRbp}, {}, {}, 0x1'4000'1111, TX64RipKind::Interrupted},
    {"machine frame after an error code", Code({0x55}), Info(1, {Op(1, kPush, kRbp), Op(0, kMachframe, 1)}), 0x10,
     {{0, Saved(kRbp)}, {8, 0x0E}, {16, 0x1'4000'1111}, {24, 0x33}, {32, 0x246}, {40, kRsp0 + 0x200}}, 0x200,
     {kRbp}, {}, {}, 0x1'4000'1111, TX64RipKind::Interrupted},
    // The parent: push rbx; sub rsp, 0x20. The fragment saved rsi at [rsp+8] itself.
    {"chained: the fragment's codes, then all of the parent's", Code({}),
     Info(0, {Op(0, kSave, kRsi), 0x0001}), 1, {{8, Saved(kRsi)}, {0x20, Saved(kRbx)}, {0x28, kReturn}}, 0x30,
     {kRsi, kRbx}, {}, Info(5, {Op(5, kAllocSmall, 3), Op(1, kPush, kRbx)})},
    {"prolog not begun", kFramedCode, kFramedInfo, 0, {{0, kReturn}}, 8, {}},
    {"prolog after push rbp", kFramedCode, kFramedInfo, 1, {{0, Saved(kRbp)}, {8, kReturn}}, 16, {kRbp}},
    {"prolog after push rbx", kFramedCode, kFramedInfo, 2, {{0, Saved(kRbx)}, {8, Saved(kRbp)}, {16, kReturn}}, 24,
     {kRbx, kRbp}},
    {"prolog done", kFramedCode, kFramedInfo, 6, kFramedBody, 0x40, {kRbx, kRbp}},
    {"epilogue at add rsp", kFramedCode, kFramedInfo, 0x10, kFramedBody, 0x40, {kRbx, kRbp}},
    {"epilogue at pop rbx", kFramedCode, kFramedInfo, 0x14, {{0, Saved(kRbx)}, {8, Saved(kRbp)}, {16, kReturn}}, 24,
     {kRbx, kRbp}},
    {"epilogue at pop rbp", kFramedCode, kFramedInfo, 0x15, {{0, Saved(kRbp)}, {8, kReturn}}, 16, {kRbp}},
    {"epilogue at ret", kFramedCode, kFramedInfo, 0x16, {{0, kReturn}}, 8, {}},
    // As Delphi frames: push rbp; sub rsp, 0x30; mov rbp, rsp ... lea rsp, [rbp+0x30]; pop rbp; ret
    {"epilogue from the frame register",
     Concat(Code({0x55, 0x48, 0x83, 0xEC, 0x30, 0x48, 0x8B, 0xEC}, 0x10), Code({0x48, 0x8D, 0x65, 0x30, 0x5D, 0xC3})),
     Info(8, {Op(8, kSetFpreg, 0), Op(5, kAllocSmall, 5), Op(1, kPush, kRbp)}, kRbp, 0), 0x10,
     {{0x30, Saved(kRbp)}, {0x38, kReturn}}, 0x40, {kRbp}, {{kX64Rsp, kRsp0 - 0x40}, {kRbp, kRsp0}}},
    // The same with lea rsp, [rsi+0x30]: not from the frame register, so not an epilogue.
    {"a lea from another register is body",
     Concat(Code({0x55, 0x48, 0x83, 0xEC, 0x30, 0x48, 0x8B, 0xEC}, 0x10), Code({0x48, 0x8D, 0x66, 0x30, 0x5D, 0xC3})),
     Info(8, {Op(8, kSetFpreg, 0), Op(5, kAllocSmall, 5), Op(1, kPush, kRbp)}, kRbp, 0), 0x10,
     {{0x30, Saved(kRbp)}, {0x38, kReturn}}, 0x40, {kRbp}, {{kX64Rsp, kRsp0 - 0x40}, {kRbp, kRsp0}}},
    // ... add rsp, 0x28; pop rbx; pop rbp; jmp to before the function
    {"epilogue ending in a tail jump",
     Concat(Code({0x55, 0x53, 0x48, 0x83, 0xEC, 0x28}, 0x10), Code({0x48, 0x83, 0xC4, 0x28, 0x5B, 0x5D, 0xE9, 0x00, 0xF0, 0xFF, 0xFF})),
     kFramedInfo, 0x15, {{0, Saved(kRbp)}, {8, kReturn}}, 16, {kRbp}},
    // ... pop rbx; jmp back to 0x08: a pop in the body, followed by no return
    {"pops not ending in a return are body", Concat(Code({0x55, 0x53, 0x48, 0x83, 0xEC, 0x28}, 0x10), Code({0x5B, 0xEB, 0xF5})),
     kFramedInfo, 0x10, kFramedBody, 0x40, {kRbx, kRbp}},
    {"a jump within the function is body", Concat(Code({0x55, 0x53, 0x48, 0x83, 0xEC, 0x28}, 0x10), Code({0xEB, 0xF6})),
     kFramedInfo, 0x10, kFramedBody, 0x40, {kRbx, kRbp}},
    {"code without a function entry is a leaf", Code({0x48, 0x89, 0xC8, 0xC3}), {}, 0, {{0, kReturn}}, 8, {}},
};

TEST(StackWalkX64, UnwindsOneFrameAsTheCodesAndEpiloguesSay) {
  for (const TUnwindCase& c : kUnwindCases) {
    SCOPED_TRACE(c.Name);
    TModuleBuilder module;
    std::vector<uint8_t> info = c.Info;
    if (!c.ParentInfo.empty()) {
      uint32_t parent = module.Function(Code({}, 0x40), c.ParentInfo);
      info = Chained(info, parent, parent + 0x40, parent + 0x40);  // the parent's info follows its code
    }
    uint32_t begin = c.Info.empty() ? module.Code(c.Code) : module.Function(c.Code, info);
    auto unwind = module.Unwind();
    TTestStack stack(0x11000);
    stack.Put(c.Slots);
    TX64Registers regs = SampledRegisters(kImageBase + begin + c.RipOffset);
    for (const auto& [reg, value] : c.Start) regs.Gpr[reg] = value;
    TX64Registers expected = regs;
    expected.Rip = c.Rip;
    expected.Gpr[kX64Rsp] = kRsp0 + c.RspOffset;
    for (unsigned reg : c.Restored) expected.Gpr[reg] = Saved(reg);

    TX64RipKind kind = TX64RipKind::Interrupted;
    ASSERT_TRUE(unwind->UnwindFrame(kImageBase, regs, stack.Copy(), kind));
    EXPECT_EQ(regs.Rip, expected.Rip);
    EXPECT_EQ(regs.Rsp() - kRsp0, c.RspOffset);
    for (unsigned r = 0; r < 16; ++r) EXPECT_EQ(regs.Gpr[r], expected.Gpr[r]) << "register " << r;
    EXPECT_EQ(kind, c.Kind);
  }
}

// A return address may follow a call that ends its function: its unwind data is that of the
// function holding the call, not of the next one.
TEST(StackWalkX64, ReturnAddressBelongsToTheFunctionOfItsCall) {
  TModuleBuilder module;
  uint32_t callerInfo = module.AddInfo(Info(4, {Op(4, kAllocSmall, 4)}));
  uint32_t nextInfo = module.AddInfo(Info(1, {Op(1, kPush, kRbp)}));
  // sub rsp, 0x28; ...; a call that does not return, as the last instruction
  uint32_t caller = module.Code(Code({0x48, 0x83, 0xEC, 0x28, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xE8, 0, 0, 0, 0}, 0x10));
  uint32_t next = module.Code(Code({0x55}));
  ASSERT_EQ(next, caller + 0x10);  // the return address is next's first byte
  module.Function(caller, next, callerInfo);
  module.Function(next, next + 0x20, nextInfo);
  auto unwind = module.Unwind();
  TTestStack stack;
  stack.Put(0, 0xBAD);
  stack.Put(0x28, kReturn);
  TX64Registers regs = SampledRegisters(kImageBase + next);
  TX64RipKind kind = TX64RipKind::ReturnAddress;
  ASSERT_TRUE(unwind->UnwindFrame(kImageBase, regs, stack.Copy(), kind));
  EXPECT_EQ(regs.Rip, kReturn);
  EXPECT_EQ(regs.Rsp(), kRsp0 + 0x30);
}

struct TDamageCase {
  const char* Name;
  // Adds the function the sample is in; returns its RVA.
  std::function<uint32_t(TModuleBuilder&)> Make;
  std::vector<TStackSlot> Slots = {{0, kReturn}, {0x28, kReturn}};
  size_t StackSize = 0x400;  // 0x104: the copy ends 4 bytes past Rsp
  uint32_t RipOffset = 0x10;
};

const TDamageCase kDamageCases[] = {
    {"codes counted past the end of the image",
     [](TModuleBuilder& m) {
       uint32_t begin = m.Code(Code({}));
       m.Function(begin, begin + 0x20, m.AddInfo({1, 4, 0xFF, 0}));  // the section's last bytes
       return begin;
     }},
    {"a code whose slots run past the count",
     [](TModuleBuilder& m) { return m.Function(Code({}), Info(7, {Op(7, kAllocLarge, 0)})); }},
    {"a large allocation of unknown form",
     [](TModuleBuilder& m) { return m.Function(Code({}), Info(7, {Op(7, kAllocLarge, 2), 1, 1})); }},
    {"an unknown operation", [](TModuleBuilder& m) { return m.Function(Code({}), Info(4, {Op(4, 11, 0)})); }},
    {"a machine frame of unknown form",
     [](TModuleBuilder& m) { return m.Function(Code({}), Info(1, {Op(0, kMachframe, 2)})); }},
    {"an unknown version", [](TModuleBuilder& m) { return m.Function(Code({}), Info(4, {Op(4, kAllocSmall, 4)}, 0, 0, 3)); }},
    {"a frame set without a frame register",
     [](TModuleBuilder& m) { return m.Function(Code({}), Info(4, {Op(4, kSetFpreg, 0)})); }},
    {"a chain leading back to itself",
     [](TModuleBuilder& m) {
       uint32_t begin = m.Code(Code({}));
       uint32_t info = m.NextRva(4);
       m.Function(begin, begin + 0x20, m.AddInfo(Chained(Info(0, {}), begin, begin + 0x20, info)));
       return begin;
     }},
    {"a chain leading out of the image",
     [](TModuleBuilder& m) { return m.Function(Code({}), Chained(Info(0, {}), 0x1000, 0x1020, 0x7FFF'FF00)); }},
    {"an unwind info out of the image",
     [](TModuleBuilder& m) {
       uint32_t begin = m.Code(Code({}));
       m.Function(begin, begin + 0x20, 0xFFFF'FFF0);
       return begin;
     }},
    {"a push whose slot is beyond the stack copy",
     [](TModuleBuilder& m) { return m.Function(Code({0x55}), Info(1, {Op(1, kPush, kRbp)})); }, {}, 0x104},
    {"a return address beyond the stack copy", [](TModuleBuilder& m) { return m.Code(Code({})); }, {}, 0x104},
    {"an epilogue pop beyond the stack copy",
     [](TModuleBuilder& m) { return m.Function(Code({0x5D, 0xC3}), Info(0, {})); }, {}, 0x104, 0},
};

TEST(StackWalkX64, DamagedDataOrMissingSlotsFailAndLeaveTheRegisters) {
  for (const TDamageCase& c : kDamageCases) {
    SCOPED_TRACE(c.Name);
    TModuleBuilder module;
    uint32_t begin = c.Make(module);
    auto unwind = module.Unwind();
    ASSERT_TRUE(unwind->Readable());
    TTestStack stack(c.StackSize);
    stack.Put(c.Slots);
    TX64Registers regs = SampledRegisters(kImageBase + begin + c.RipOffset);
    const TX64Registers before = regs;
    EXPECT_FALSE(unwind->UnwindFrame(kImageBase, regs, stack.Copy()));
    EXPECT_EQ(regs.Rip, before.Rip);
    EXPECT_EQ(regs.Gpr, before.Gpr);
  }
}

TEST(StackWalkX64, ModulesWithoutUsableDataOrWithoutAny) {
  TTestStack stack;
  stack.Put(0, kReturn);
  TX64Registers regs = SampledRegisters(kImageBase + 0x1800);
  {
    SCOPED_TRACE("no exception directory: all code is leaf code");
    TModuleBuilder m;
    m.Directory = TImageDataDirectory{0, 0};
    auto unwind = m.Unwind();
    EXPECT_TRUE(unwind->Readable());
    EXPECT_EQ(unwind->FunctionCount(), 0u);
    TX64Registers r = regs;
    ASSERT_TRUE(unwind->UnwindFrame(kImageBase, r, stack.Copy()));
    EXPECT_EQ(r.Rip, kReturn);
  }
  struct TCase {
    const char* Name;
    std::optional<TImageDataDirectory> Directory;
    uint16_t Magic;
  };
  const TCase unreadable[] = {
      {"a function table beyond the file", TImageDataDirectory{0x1000, 0x10000}, kImageNtOptionalHdr64Magic},
      {"a function table outside every section", TImageDataDirectory{0x9000, 12}, kImageNtOptionalHdr64Magic},
      {"a 32-bit image", std::nullopt, kImageNtOptionalHdr32Magic},
  };
  for (const TCase& c : unreadable) {
    SCOPED_TRACE(c.Name);
    TModuleBuilder m;
    m.Function(Code({0x55}), Info(1, {Op(1, kPush, kRbp)}));
    m.Directory = c.Directory;
    m.Magic = c.Magic;
    auto unwind = m.Unwind();
    EXPECT_FALSE(unwind->Readable());
    EXPECT_EQ(unwind->FunctionCount(), 0u);
    TX64Registers r = regs;
    EXPECT_FALSE(unwind->UnwindFrame(kImageBase, r, stack.Copy()));
  }
  EXPECT_FALSE(TX64ModuleUnwind::FromFile("/nonexistent/nothing.dll")->Readable());
}

TEST(StackWalkX64, EntriesThatCoverNoCodeAreDropped) {
  TModuleBuilder m;
  uint32_t info = m.AddInfo(Info(0, {}));
  m.Function(0x1400, 0x1400, info);   // empty
  m.Function(0x1500, 0x1480, info);   // reversed
  m.Function(0x1600, 0x90000, info);  // past the image's end
  m.Function(0x1700, 0x1710, info);
  EXPECT_EQ(m.Unwind()->FunctionCount(), 1u);
}

// Three functions: outer (push rbp; sub rsp, 0x20) calls middle (sub rsp, 0x28), which calls a
// leaf without a function entry.
class StackWalkX64Walk : public ::testing::Test {
 protected:
  void SetUp() override {
    outer_ = module_.Function(Code({0x55, 0x48, 0x83, 0xEC, 0x20}, 0x40), Info(5, {Op(5, kAllocSmall, 3), Op(1, kPush, kRbp)}));
    middle_ = module_.Function(Code({0x48, 0x83, 0xEC, 0x28}, 0x40), Info(4, {Op(4, kAllocSmall, 4)}));
    leaf_ = module_.Code(Code({}, 0x10));
    unwind_ = module_.Unwind();
    stack_.Put(0, ReturnInMiddle());
    stack_.Put(0x30, ReturnInOuter());
    stack_.Put(0x58, Saved(kRbp));
    stack_.Put(0x60, 0);  // the thread's first frame
  }
  uint64_t ReturnInMiddle() const { return kImageBase + middle_ + 0x20; }
  uint64_t ReturnInOuter() const { return kImageBase + outer_ + 0x20; }
  TX64ModuleLookup Lookup() const {
    return [this](uint64_t address) {
      if (address >= kImageBase && address - kImageBase < unwind_->ImageSize())
        return TX64CodeModule{kImageBase, unwind_.get()};
      return TX64CodeModule{};
    };
  }

  TModuleBuilder module_;
  uint32_t outer_ = 0, middle_ = 0, leaf_ = 0;
  std::shared_ptr<const TX64ModuleUnwind> unwind_;
  TTestStack stack_;
};

TEST_F(StackWalkX64Walk, WalksToTheThreadsFirstFrame) {
  std::vector<uint64_t> frames;
  frames.reserve(64);
  const uint64_t* storage = frames.data();
  uint64_t leaf = kImageBase + leaf_ + 3;
  EXPECT_EQ(WalkX64Stack(SampledRegisters(leaf), stack_.Copy(), Lookup(), 64, frames), 3u);
  EXPECT_EQ(frames, (std::vector<uint64_t>{leaf, ReturnInMiddle(), ReturnInOuter()}));
  EXPECT_EQ(frames.data(), storage);  // filled in place
}

TEST_F(StackWalkX64Walk, StopsKeepingWhatItFound) {
  uint64_t leaf = kImageBase + leaf_ + 3;
  std::vector<uint64_t> frames;
  {
    SCOPED_TRACE("frame budget");
    EXPECT_EQ(WalkX64Stack(SampledRegisters(leaf), stack_.Copy(), Lookup(), 2, frames), 2u);
    EXPECT_EQ(frames, (std::vector<uint64_t>{leaf, ReturnInMiddle()}));
  }
  {
    SCOPED_TRACE("a return address in no module is the last frame");
    TTestStack stack = stack_;
    stack.Put(0x30, 0x7777'0000);
    EXPECT_EQ(WalkX64Stack(SampledRegisters(leaf), stack.Copy(), Lookup(), 64, frames), 3u);
    EXPECT_EQ(frames.back(), 0x7777'0000u);
  }
  {
    SCOPED_TRACE("a sample in no module is a leaf");
    TTestStack stack = stack_;
    stack.Put(0, ReturnInMiddle());
    EXPECT_EQ(WalkX64Stack(SampledRegisters(0x7777'0000), stack.Copy(), Lookup(), 64, frames), 3u);
    EXPECT_EQ(frames, (std::vector<uint64_t>{0x7777'0000, ReturnInMiddle(), ReturnInOuter()}));
  }
  {
    SCOPED_TRACE("a slot beyond the copy");
    TTestStack stack(0x100 + 0x40);  // ends inside outer's frame
    stack.Put(0, ReturnInMiddle());
    stack.Put(0x30, ReturnInOuter());
    EXPECT_EQ(WalkX64Stack(SampledRegisters(leaf), stack.Copy(), Lookup(), 64, frames), 3u);
  }
}

// An interrupt entry whose saved Rsp is the Rsp it was entered with would walk forever.
TEST_F(StackWalkX64Walk, StopsWhenRspDoesNotGrow) {
  TModuleBuilder m;
  uint32_t entry = m.Function(Code({}), Info(0, {Op(0, kMachframe, 0)}));
  auto unwind = m.Unwind();
  TTestStack stack;
  uint64_t rip = kImageBase + entry + 4;
  stack.Put(0, rip);
  stack.Put(24, kRsp0);
  std::vector<uint64_t> frames;
  auto lookup = [&](uint64_t) { return TX64CodeModule{kImageBase, unwind.get()}; };
  EXPECT_EQ(WalkX64Stack(SampledRegisters(rip), stack.Copy(), lookup, 64, frames), 1u);
}

// Every entry of the real Delphi 64-bit files parses: at a function's first byte nothing is on
// the stack yet but the return address, and within it the frame unwinds to a higher Rsp.
TEST(StackWalkX64, RealDelphiModulesUnwindAtEveryFunction) {
  REQUIRE_REAL_FIXTURES();
  for (const char* file : {"delphi-tokyo-win64-console/hello.exe", "delphi-tokyo-win64-console/two_units.exe",
                           "delphi-xe2-win64-package/dbxoodbc160.bpl"}) {
    SCOPED_TRACE(file);
    std::string path = RealFixturesDir() + file;
    TPeImage image;
    image.SetFileName(path);
    TImageDataDirectory directory = image.DataDirectory(3);
    std::span<const uint8_t> table = image.RvaToBytes(directory.VirtualAddress, directory.Size);
    ASSERT_FALSE(table.empty());
    auto unwind = TX64ModuleUnwind::FromFile(path);
    ASSERT_TRUE(unwind->Readable());
    EXPECT_EQ(unwind->FunctionCount(), directory.Size / 12);
    EXPECT_GT(unwind->FunctionCount(), 100u);

    // Each slot holds its own address, so any read succeeds; frame registers point into it.
    constexpr uint64_t kBase = 0x10'0000;
    std::vector<uint8_t> bytes(0x20'0000);
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) PutLe64(bytes.data() + at, kBase + at);
    TStackCopy stack{kBase, bytes};
    const uint64_t base = image.OptionalHeader().ImageBase;
    size_t failed = 0;
    for (size_t i = 0; i + 12 <= table.size(); i += 12) {
      uint32_t begin = GetLe32(table.data() + i), end = GetLe32(table.data() + i + 4);
      TX64Registers regs;
      regs.Gpr.fill(kBase + 0x10'0000);
      regs.Gpr[kX64Rsp] = kBase + 0x8'0000;
      TX64Registers atStart = regs;
      atStart.Rip = base + begin;
      if (!unwind->UnwindFrame(base, atStart, stack)) {
        ++failed;
        continue;
      }
      EXPECT_EQ(atStart.Rip, regs.Rsp()) << std::hex << begin;
      EXPECT_EQ(atStart.Rsp(), regs.Rsp() + 8) << std::hex << begin;
      TX64Registers inBody = regs;
      inBody.Rip = base + begin + (end - begin) / 2;
      if (!unwind->UnwindFrame(base, inBody, stack)) {
        ++failed;
        continue;
      }
      EXPECT_GT(inBody.Rsp(), regs.Rsp()) << std::hex << begin;
    }
    EXPECT_EQ(failed, 0u);
  }
}

}  // namespace

// The 32-bit stack walk over small synthesized stacks: frame chains, frameless leaves, EBP
// used for other things, broken and cyclic chains, short copies and the frame budget.
#include "engine/StackWalkX86.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/LittleEndian.h"

namespace {

constexpr uint32_t kCodeStart = 0x00401000;
constexpr uint32_t kCodeLength = 0x10000;
constexpr uint32_t kEip = 0x00408888;
constexpr uint32_t kBase = 0x0012FE00;
constexpr uint32_t kStackLength = 0x200;

// The stack address offset bytes above ESP; every case's ESP is kBase.
constexpr uint32_t At(uint32_t offset) { return kBase + offset; }
// Return addresses that follow a call.
constexpr uint32_t Ret(uint32_t n) { return kCodeStart + 0x100 * n + 5; }
// Code, but no call ends there.
constexpr uint32_t kNoCall = kCodeStart + 0x80;

class TFakeCode : public TX86CodeView {
 public:
  bool IsCode(uint32_t address) const override { return address - kCodeStart < kCodeLength; }
  bool FollowsCall(uint32_t returnAddress) const override {
    return returnAddress % 0x100 == 5 && returnAddress > kCodeStart;
  }
};

struct TSlot {
  uint32_t Offset;
  uint32_t Value;
};

// Three framed callers at the top, the outermost with no caller's frame. The stale return
// address above it shows that the walk ends there.
const std::vector<TSlot> kOuterFrames = {
    {0x100, At(0x120)}, {0x104, Ret(6)}, {0x120, At(0x140)}, {0x124, Ret(7)},
    {0x140, 0},         {0x144, Ret(8)}, {0x160, Ret(9)},
};

std::vector<uint8_t> MakeStack(const std::vector<TSlot>& slots, uint32_t length = kStackLength) {
  std::vector<uint8_t> bytes(kStackLength, 0);
  for (const std::vector<TSlot>* part : {&kOuterFrames, &slots})
    for (const TSlot& slot : *part) PutLe32(bytes.data() + slot.Offset, slot.Value);
  bytes.resize(length);  // exact, so that a read past the copy trips the address sanitizer
  return bytes;
}

std::vector<uint64_t> Walk(const std::vector<uint8_t>& bytes, uint32_t ebp, size_t maxFrames = 32) {
  TFakeCode code;
  std::vector<uint64_t> frames;
  size_t count = WalkX86Stack(kEip, kBase, ebp, TStackCopy{kBase, bytes}, code, maxFrames, frames);
  EXPECT_EQ(count, frames.size());
  return frames;
}

struct TWalkCase {
  const char* What;
  uint32_t Ebp;
  std::vector<TSlot> Slots;       // below and over kOuterFrames
  std::vector<uint64_t> Callers;  // the frames after kEip
};

void ExpectWalks(const std::vector<TWalkCase>& cases) {
  for (const TWalkCase& c : cases) {
    std::vector<uint64_t> expected{kEip};
    expected.insert(expected.end(), c.Callers.begin(), c.Callers.end());
    EXPECT_EQ(Walk(MakeStack(c.Slots), c.Ebp), expected) << c.What;
  }
}

TEST(StackWalkX86, FramedAndFramelessLeaves) {
  ExpectWalks({
      {"a clean chain of four frames; data and code that no call precedes stay out",
       At(0x40),
       {{0x08, 0x12345678}, {0x10, kNoCall}, {0x40, At(0x100)}, {0x44, Ret(5)}},
       {Ret(5), Ret(6), Ret(7), Ret(8)}},
      {"a frameless leaf that saved a register: its return address lies below EBP",
       At(0x100),
       {{0x00, 0x00000123}, {0x04, Ret(1)}},
       {Ret(1), Ret(6), Ret(7), Ret(8)}},
      {"a leaf at its entry", At(0x100), {{0x00, Ret(1)}}, {Ret(1), Ret(6), Ret(7), Ret(8)}},
      {"a leaf after push ebp, before mov ebp,esp",
       At(0x100),
       {{0x00, At(0x100)}, {0x04, Ret(1)}},
       {Ret(1), Ret(6), Ret(7), Ret(8)}},
      {"a leaf after mov esp,ebp, before pop ebp: ESP is its frame",
       At(0x00),
       {{0x00, At(0x100)}, {0x04, Ret(1)}},
       {Ret(1), Ret(6), Ret(7), Ret(8)}},
      {"two frameless callers, the outer one having pushed nothing",
       At(0x100),
       {{0x04, Ret(1)}, {0x08, Ret(2)}},
       {Ret(1), Ret(2), Ret(6), Ret(7), Ret(8)}},
      // Missed: the second one is as likely a stale value in the framed procedure's locals.
      {"two frameless callers, the outer one having saved a register",
       At(0x100),
       {{0x04, Ret(1)}, {0x08, 0x00000123}, {0x0C, Ret(2)}},
       {Ret(1), Ret(6), Ret(7), Ret(8)}},
  });
}

// A framed leaf's locals may hold return addresses of finished calls. The first one is taken
// for a frameless leaf's return address; the walk cannot tell the two apart.
TEST(StackWalkX86, StaleReturnAddressesInALeafsLocalsCountOnceAtMost) {
  ExpectWalks({
      {"two stale return addresses: the first shows as a frame",
       At(0x40),
       {{0x10, Ret(3)}, {0x20, Ret(4)}, {0x40, At(0x100)}, {0x44, Ret(5)}},
       {Ret(3), Ret(5), Ret(6), Ret(7), Ret(8)}},
      {"a stale return address 128 bytes or more above ESP is not scanned",
       At(0xC0),
       {{0x80, Ret(3)}, {0xC0, At(0x100)}, {0xC4, Ret(5)}},
       {Ret(5), Ret(6), Ret(7), Ret(8)}},
  });
}

// The leaf saved the frame pointer of the procedure below the frameless one, so the chain
// steps over it; the slots between two frames are not scanned.
TEST(StackWalkX86, AFramelessProcedureBetweenFramesIsMissed) {
  ExpectWalks({
      {"the frameless procedure's return address lies between the frames",
       At(0x20),
       {{0x20, At(0x100)}, {0x24, Ret(1)}, {0x30, Ret(2)}},
       {Ret(1), Ret(6), Ret(7), Ret(8)}},
  });
}

// Code without a frame may use EBP for anything: where it shows no frame, the scan finds the
// frameless callers and resumes the chain at the first return address above a saved frame
// pointer.
TEST(StackWalkX86, AnEbpThatShowsNoFrameLeavesTheWalkToTheScan) {
  const std::vector<uint8_t> bytes = MakeStack({{0x04, Ret(1)}, {0x30, At(0x100)}, {0x34, Ret(2)}});
  const std::vector<uint64_t> expected{kEip, Ret(1), Ret(2), Ret(6), Ret(7), Ret(8)};
  const uint32_t ebps[] = {0, 7, At(0) - 0x40, 0xFFFFFFF0, At(0x14), At(0x2E), At(0x300)};
  for (uint32_t ebp : ebps) EXPECT_EQ(Walk(bytes, ebp), expected) << std::hex << "EBP " << ebp;
}

TEST(StackWalkX86, TheScanCountsStaleReturnAddressesUntilTheChainResumes) {
  ExpectWalks({
      {"a stale return address between the leaf's and the resumed frame",
       7,
       {{0x04, Ret(1)}, {0x14, Ret(3)}, {0x30, At(0x100)}, {0x34, Ret(2)}},
       {Ret(1), Ret(3), Ret(2), Ret(6), Ret(7), Ret(8)}},
      // A saved frame pointer that does not lead to a frame is no reason to resume.
      {"a return address above a pointer to no frame",
       7,
       {{0x04, Ret(1)}, {0x10, At(0x50)}, {0x14, Ret(3)}, {0x30, At(0x100)}, {0x34, Ret(2)}},
       {Ret(1), Ret(3), Ret(2), Ret(6), Ret(7), Ret(8)}},
  });
}

// The leaf's frame at 0x20 and a second frame at 0x40 whose saved frame pointer or return
// address is broken.
TEST(StackWalkX86, ABrokenChainEndsOrGoesOnFromTheScan) {
  const std::vector<uint64_t> resumed{Ret(1), Ret(2), Ret(6), Ret(7), Ret(8)};
  const struct {
    const char* What;
    uint32_t SavedAt40, ReturnAt44;
    std::vector<TSlot> More;
    std::vector<uint64_t> Callers;
  } cases[] = {
      {"pointing downward", At(0x10), Ret(2), {}, resumed},
      {"pointing at itself", At(0x40), Ret(2), {}, resumed},
      {"a cycle of two frames", At(0x20), Ret(2), {}, resumed},
      {"below the copy", At(0) - 0x100, Ret(2), {}, resumed},
      {"misaligned", At(0x101), Ret(2), {}, resumed},
      // Read unaligned, 0x62 would be a frame with Ret(1) at 0x66.
      {"misaligned, over bytes that read as a frame",
       At(0x62),
       Ret(2),
       {{0x64, 0x11050000}, {0x68, 0x00000040}},
       resumed},
      // The scan starts above the last frame taken: 0x44 is not counted, 0x104 resumes.
      {"a frame whose return address no call precedes",
       At(0x100),
       kNoCall,
       {},
       {Ret(1), Ret(6), Ret(7), Ret(8)}},
      // The rest of the stack lies beyond the copy: nothing above is scanned.
      {"above the copy", At(0x400), Ret(2), {{0x50, Ret(3)}}, {Ret(1), Ret(2)}},
  };
  std::vector<TWalkCase> walks;
  for (const auto& c : cases) {
    std::vector<TSlot> slots{
        {0x20, At(0x40)}, {0x24, Ret(1)}, {0x40, c.SavedAt40}, {0x44, c.ReturnAt44}};
    slots.insert(slots.end(), c.More.begin(), c.More.end());
    walks.push_back({c.What, At(0x20), slots, c.Callers});
  }
  ExpectWalks(walks);
}

TEST(StackWalkX86, TheFrameBudgetCutsTheWalk) {
  const std::vector<uint8_t> bytes = MakeStack({{0x04, Ret(1)}});
  const std::vector<uint64_t> whole{kEip, Ret(1), Ret(6), Ret(7), Ret(8)};
  for (size_t maxFrames : {0, 1, 2, 3, 5, 6}) {
    std::vector<uint64_t> expected(whole.begin(),
                                   whole.begin() + std::min(maxFrames, whole.size()));
    EXPECT_EQ(Walk(bytes, At(0x100), maxFrames), expected) << maxFrames << " frames";
  }
  // Through the scan too.
  EXPECT_EQ(Walk(bytes, 7, 3), std::vector<uint64_t>(whole.begin(), whole.begin() + 3));
}

TEST(StackWalkX86, ShortCopiesAreReadOnlyWhereTheyHoldBytes) {
  const std::vector<TSlot> slots{{0x04, Ret(1)}, {0x40, At(0x100)}, {0x44, Ret(5)}};
  EXPECT_EQ(Walk(MakeStack(slots, 0), At(0x40)), std::vector<uint64_t>{kEip}) << "an empty copy";
  EXPECT_EQ(Walk(MakeStack(slots, 0), 7), std::vector<uint64_t>{kEip}) << "an empty copy";
  // The frame at 0x100 is cut after its saved frame pointer.
  EXPECT_EQ(Walk(MakeStack(slots, 0x106), At(0x40)), (std::vector<uint64_t>{kEip, Ret(1), Ret(5)}));
  // The frame at 0x40 is cut: the leaf's caller comes from the scan.
  EXPECT_EQ(Walk(MakeStack(slots, 0x46), At(0x40)), (std::vector<uint64_t>{kEip, Ret(1)}));
}

// The copy should start at ESP. Slots below ESP are dead, and never taken for a saved frame
// pointer; a copy that starts above ESP is walked from its start.
TEST(StackWalkX86, OnlySlotsAboveBothEspAndTheCopysStartAreWalked) {
  const std::vector<uint8_t> bytes = MakeStack({{0x04, At(0x100)}, {0x08, Ret(1)}, {0x14, Ret(3)}});
  const struct {
    uint32_t Esp, Ebp;
    std::vector<uint64_t> Frames;
  } cases[] = {
      {kBase + 8, 7, {kEip, Ret(1), Ret(3), Ret(6), Ret(7), Ret(8)}},
      {kBase + 8, At(0x04), {kEip, Ret(1), Ret(3), Ret(6), Ret(7), Ret(8)}},
      {kBase - 8, 7, {kEip, Ret(1), Ret(6), Ret(7), Ret(8)}},
  };
  TFakeCode code;
  std::vector<uint64_t> frames;
  for (const auto& c : cases) {
    WalkX86Stack(kEip, c.Esp, c.Ebp, TStackCopy{kBase, bytes}, code, 32, frames);
    EXPECT_EQ(frames, c.Frames) << std::hex << "ESP " << c.Esp << ", EBP " << c.Ebp;
  }
}

TEST(StackWalkX86, FramesWithCapacityAreReusedNotReallocated) {
  const std::vector<uint8_t> bytes = MakeStack({{0x04, Ret(1)}});
  TFakeCode code;
  std::vector<uint64_t> frames(7, 0xDEAD);
  frames.reserve(8);
  const uint64_t* data = frames.data();
  EXPECT_EQ(WalkX86Stack(kEip, kBase, At(0x100), TStackCopy{kBase, bytes}, code, 8, frames), 5u);
  EXPECT_EQ(frames.data(), data);
  EXPECT_EQ(frames, (std::vector<uint64_t>{kEip, Ret(1), Ret(6), Ret(7), Ret(8)}));
}

// Stacks of random frame-like slots: every walk ends, takes only return addresses that follow
// a call, and takes no slot twice.
TEST(StackWalkX86, RandomStacksEndWithCheckedReturnAddresses) {
  std::mt19937 random(86);
  TFakeCode code;
  std::vector<uint64_t> frames;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> bytes(4 * (random() % 64));
    size_t checkedSlots = 0;
    for (size_t at = 0; at < bytes.size(); at += 4) {
      uint32_t value = 0;
      switch (random() % 5) {
        case 0:
          value = At(random() % (bytes.size() + 16));
          break;
        case 1:
          value = At(random() % (bytes.size() + 16) & ~3u);
          break;
        case 2:
          value = Ret(1 + random() % 9);
          ++checkedSlots;
          break;
        case 3:
          value = kNoCall;
          break;
        default:
          value = random();
          checkedSlots += code.IsCode(value) && code.FollowsCall(value);
      }
      PutLe32(bytes.data() + at, value);
    }
    uint32_t ebp =
        random() % 2 ? At(random() % (bytes.size() + 8)) : static_cast<uint32_t>(random());
    WalkX86Stack(kEip, kBase + 4 * (random() % 4), ebp, TStackCopy{kBase, bytes}, code, 64, frames);
    ASSERT_FALSE(frames.empty());
    EXPECT_LE(frames.size() - 1, checkedSlots);
    for (size_t i = 1; i < frames.size(); ++i)
      EXPECT_TRUE(code.IsCode(frames[i]) && code.FollowsCall(frames[i])) << std::hex << frames[i];
  }
}

}  // namespace

// The sample capture over a scripted debuggee: instruction pointers, the caller scan of the
// stack, the call-site test and its cache, and Monte-Carlo's unchanged contexts.
#include <gtest/gtest.h>

#include "ScriptedDebuggee.h"

namespace {

constexpr uint32_t kCodeStart = 0x401000;
constexpr uint32_t kCodeSize = 0x10000;
TOSHandle const kThread = reinterpret_cast<TOSHandle>(0x44);

struct SampleCapture : ::testing::Test {
  TScriptedThreads debuggee;
  TSampleCapture capture{debuggee, TAddressWidth::Bits32};
  TCodeAddress stackTop = 0;
  TSampleTarget target{kThread, &stackTop, nullptr};
  SampleCapture() { capture.SetCallerRange(kCodeStart, kCodeSize); }
  std::pair<TCodeAddress, TCodeAddress> Sample() {
    TCodeAddress eip = 0, caller = 0xDEAD;
    EXPECT_TRUE(capture.Capture(target, eip, caller));
    return {eip, caller};
  }
};

TEST_F(SampleCapture, TheNearestReturnAddressInTheCodeRangeNamesTheCaller) {
  debuggee.MakeStack(kStackCopyBytes);
  debuggee.PokeDword(debuggee.esp + 0, 0x77001000);                              // outside the range
  debuggee.PokeDword(debuggee.esp + 4, kCodeStart + 0x200);                      // no call before it
  debuggee.PokeDword(debuggee.esp + 8, debuggee.NearCallReturning(kCodeStart + 0x300));
  debuggee.PokeDword(debuggee.esp + 12, debuggee.NearCallReturning(kCodeStart + 0x400));
  debuggee.Poke(kCodeStart + 0x200 - 8, {0, 0, 0, 0, 0, 0, 0, 0});
  auto [eip, caller] = Sample();
  EXPECT_EQ(eip, 0x401234u);
  EXPECT_EQ(caller, kCodeStart + 0x300);
  EXPECT_FALSE(debuggee.lastFull) << "the control registers are enough";
  EXPECT_EQ(debuggee.suspended, 1);
  EXPECT_EQ(debuggee.resumed, 1);
}

TEST_F(SampleCapture, CallSitesAreNearOrIndirectCallsAndNeverBelowTheRange) {
  const struct {
    const char* what;
    std::array<uint8_t, 8> code;  // the 8 bytes before the return address
    uint32_t returnOffset;
    uint32_t expectedSite;  // 0 = none
  } cases[] = {
      {"near call, 5 bytes", {{0, 0, 0, 0xE8, 1, 2, 3, 4}}, 0x500, 0x500 - 5},
      {"indirect call, 6 bytes", {{0, 0, 0xFF, 0x15, 1, 2, 3, 4}}, 0x600, 0x600 - 6},
      {"near call wins over indirect", {{0, 0, 0xFF, 0xE8, 1, 2, 3, 4}}, 0x700, 0x700 - 5},
      {"neither", {{0xE8, 0xFF, 0, 0, 0, 0, 0xE8, 0xFF}}, 0x800, 0},
      {"site would lie below the range", {{0, 0, 0, 0xE8, 1, 2, 3, 4}}, 0x3, 0},
  };
  for (const auto& c : cases) {
    TScriptedThreads fresh;
    TSampleCapture scan(fresh, TAddressWidth::Bits32);
    scan.SetCallerRange(kCodeStart, kCodeSize);
    fresh.MakeStack(kStackCopyBytes);
    for (uint32_t i = 0; i < 8; ++i) fresh.memory[kCodeStart + c.returnOffset - 8 + i] = c.code[i];
    fresh.PokeDword(fresh.esp, kCodeStart + c.returnOffset);
    TCodeAddress stackTop = 0, eip = 0, caller = 0;
    ASSERT_TRUE(scan.Capture({kThread, &stackTop, nullptr}, eip, caller));
    EXPECT_EQ(caller, c.expectedSite ? kCodeStart + c.expectedSite : 0) << c.what;
  }
}

TEST_F(SampleCapture, TheCallSiteCacheKeepsEightReturnAddresses) {
  for (uint32_t i = 0; i < 9; ++i) debuggee.NearCallReturning(kCodeStart + 0x100 * (i + 1));
  auto returnOf = [](uint32_t i) -> TCodeAddress { return kCodeStart + 0x100 * (i + 1) + 5; };
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(capture.CallSite(returnOf(i)), returnOf(i) - 5);
  int reads = debuggee.memoryReads;
  for (uint32_t i = 0; i < 8; ++i) capture.CallSite(returnOf(i));
  EXPECT_EQ(debuggee.memoryReads, reads) << "eight cached answers, no read";
  capture.CallSite(returnOf(8));  // replaces the oldest, round robin
  reads = debuggee.memoryReads;
  capture.CallSite(returnOf(0));
  EXPECT_EQ(debuggee.memoryReads, reads + 1);
  // A failed read is cached as "no call site" too.
  EXPECT_EQ(capture.CallSite(0x10), 0u);
}

TEST_F(SampleCapture, TheStackIsCopiedUpToItsTopOrThePageEnd) {
  // A shallow stack: only up to its known top; the return address beyond is not seen.
  debuggee.stackBase = debuggee.esp + 8;
  debuggee.MakeStack(16);
  debuggee.PokeDword(debuggee.esp + 8, debuggee.NearCallReturning(kCodeStart + 0x300));
  EXPECT_EQ(Sample().second, 0u);
  EXPECT_EQ(stackTop, debuggee.esp + 8) << "the stack top is cached in the target";

  // Unknown top, full read fails: the bytes up to the page end are read instead.
  TScriptedThreads nearPageEnd;
  TSampleCapture capture2(nearPageEnd, TAddressWidth::Bits32);
  capture2.SetCallerRange(kCodeStart, kCodeSize);
  nearPageEnd.esp = 0x12FFF0;
  nearPageEnd.MakeStack(16);
  nearPageEnd.PokeDword(nearPageEnd.esp + 12, nearPageEnd.NearCallReturning(kCodeStart + 0x300));
  TCodeAddress top = 0, eip = 0, caller = 0;
  ASSERT_TRUE(capture2.Capture({kThread, &top, nullptr}, eip, caller));
  EXPECT_EQ(caller, kCodeStart + 0x300);
  EXPECT_EQ(top, kStackTopNotKnown) << "an unreadable top is remembered, not read on every sample";
  nearPageEnd.stackBase = 0x130000;
  ASSERT_TRUE(capture2.Capture({kThread, &top, nullptr}, eip, caller));
  EXPECT_EQ(top, kStackTopNotKnown);
  EXPECT_EQ(caller, kCodeStart + 0x300);

  // More than 1536 bytes to the page end: no retry, no caller.
  nearPageEnd.esp = 0x12F000;
  nearPageEnd.MakeStack(16);
  nearPageEnd.PokeDword(nearPageEnd.esp, nearPageEnd.NearCallReturning(kCodeStart + 0x300));
  ASSERT_TRUE(capture2.Capture({kThread, &top, nullptr}, eip, caller));
  EXPECT_EQ(caller, 0u);
}

TEST_F(SampleCapture, WithoutACallerRangeNoCallerIsFound) {
  capture.SetCallerRange(4194304, 0);
  debuggee.MakeStack(kStackCopyBytes);
  debuggee.PokeDword(debuggee.esp, debuggee.NearCallReturning(kCodeStart + 0x300));
  EXPECT_EQ(Sample().second, 0u);
}

TEST_F(SampleCapture, FailuresTakeNoSampleAndResumeOnlyASuspendedThread) {
  TCodeAddress eip = 0, caller = 0;
  debuggee.contextFails = true;
  EXPECT_FALSE(capture.Capture(target, eip, caller));
  EXPECT_EQ(debuggee.resumed, 1);
  debuggee.suspendFails = true;
  EXPECT_FALSE(capture.Capture(target, eip, caller));
  EXPECT_EQ(debuggee.resumed, 1);
}

TEST_F(SampleCapture, MonteCarloSkipsAThreadThatHasNotRun) {
  TThreadContext last{};
  target.LastContext = &last;
  debuggee.MakeStack(kStackCopyBytes);
  TCodeAddress eip = 0, caller = 0;
  EXPECT_TRUE(capture.Capture(target, eip, caller));
  EXPECT_TRUE(debuggee.lastFull);
  EXPECT_FALSE(capture.Capture(target, eip, caller)) << "same context: blocked since";
  debuggee.eip += 2;
  EXPECT_TRUE(capture.Capture(target, eip, caller));
  EXPECT_EQ(eip, 0x401236u);
  debuggee.eax = 7;
  EXPECT_TRUE(capture.Capture(target, eip, caller)) << "a register changed: the thread has run";
  EXPECT_EQ(debuggee.resumed, 4);
}

// A 64-bit debuggee: addresses above 4 GB, 8-byte stack slots, 64-bit call forms.
TEST(SampleCapture64, ReturnAddressesAreWholeEightByteSlotsAndItsCallFormsCount) {
  constexpr TCodeAddress kCode64 = 0x140001000;
  TScriptedThreads debuggee;
  debuggee.eip = 0x7FFB12345678;
  debuggee.esp = 0x22FE00;
  debuggee.MakeStack(kStackCopyBytes);
  TSampleCapture capture(debuggee, TAddressWidth::Bits64);
  capture.SetCallerRange(kCode64, 0x10000);
  // Slot 0: in the range, but no call before it (its code cannot be read).
  debuggee.PokeQword(debuggee.esp, kCode64 + 0x105);
  // Slot 1: after `call *0x10(%rax)` (FF 50 10), a form the 32-bit rule does not know.
  debuggee.Poke(kCode64 + 0x200 - 8, {0x48, 0x89, 0xC1, 0x90, 0x90, 0xFF, 0x50, 0x10});
  debuggee.PokeQword(debuggee.esp + 8, kCode64 + 0x200);
  TCodeAddress stackTop = 0, ip = 0, caller = 0;
  ASSERT_TRUE(capture.Capture({kThread, &stackTop, nullptr}, ip, caller));
  EXPECT_EQ(ip, 0x7FFB12345678u);
  EXPECT_EQ(caller, kCode64 + 0x200 - 3);
}

}  // namespace

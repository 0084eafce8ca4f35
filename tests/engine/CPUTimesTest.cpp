// The CPU usage gate over a scripted clock: usage figures, registration and the clock's
// absence.
#include <gtest/gtest.h>

#include "ScriptedDebuggee.h"
#include "engine/Affinity.h"

namespace {

// Drives a TCPUTimes with a scripted clock, so that usage figures follow from exact numbers
// instead of real load. Each gate test switches the timer on, adds time to the clock's counters
// and fires the tick; the percentages read afterwards come from how far the counters moved. The
// last two tests check the rounding and affinity mask helpers alone. The clock counts in days, so
// milliseconds are divided by this constant.
constexpr double kMsPerDay = 86400000.0;

// The number only serves as a key in the scripted clock's process table; widening through intptr_t
// makes it pointer-sized before the cast.
TProcessHandle Handle(int n) { return reinterpret_cast<TProcessHandle>(static_cast<intptr_t>(n)); }

struct TGate {
  TScriptedClock* clock;
  std::unique_ptr<TCPUTimes> times;
  TGate() {
    auto owned = std::make_unique<TScriptedClock>();
    // Taken before the move below, which hands ownership to the gate; the pointer is good only
    // while times lives.
    clock = owned.get();
    times = std::make_unique<TCPUTimes>(std::move(owned));
  }
  // Advances the clock by a period in which the system's processors spent busyMs each in
  // kernel and user time together, and ticks.
  void RunPeriod(double busyMs, double idleMs) {
    // Both amounts are sums over all processors. With 250 busy and 750 idle, idle grows by 750,
    // kernel by 875 and user by 125; kernel plus user minus idle leaves 250 of 1000 ms.
    clock->system.A += idleMs / kMsPerDay;
    clock->system.B += (idleMs + busyMs / 2) / kMsPerDay;  // kernel time includes idle time
    clock->system.C += busyMs / 2 / kMsPerDay;
    // The tick is empty while the timer is off, so SetCPUTimer(true, ...) must come first.
    clock->tick();
  }
};

TEST(CPUTimes, SystemUsageIsBusyTimeOverPeriodTimesProcessors) {
  // One of four processors fully busy for a 250 ms period: 25 %.
  TGate gate;
  gate.times->SetCPUTimer(true, 250);
  ASSERT_TRUE(gate.times->TimerRunning());
  EXPECT_EQ(gate.clock->period, 250u);
  EXPECT_EQ(gate.times->SystemCPUUsage(), 0) << "nothing measured before the first tick";
  gate.RunPeriod(250, 750);
  EXPECT_EQ(gate.times->SystemCPUUsage(), 25);
  gate.RunPeriod(1000, 0);
  EXPECT_EQ(gate.times->SystemCPUUsage(), 100);
  // 2000 ms against the 1000 that four processors offer in one period would be 200 %, so the
  // figure is capped.
  gate.RunPeriod(2000, 0);
  EXPECT_EQ(gate.times->SystemCPUUsage(), 100) << "a late tick measured two periods against one";
}

TEST(CPUTimes, ProcessUsageScalesByTheProcessorsItMayUse) {
  TGate gate;
  gate.times->SetCPUTimer(true, 250);
  gate.clock->processes[Handle(1)] = {};
  gate.clock->processes[Handle(2)] = {};
  gate.times->RegisterProcess(Handle(1), 4);  // the whole machine: factor 1
  gate.times->RegisterProcess(Handle(2), 1);  // restricted to one processor: factor 4
  for (TProcessHandle h : {Handle(1), Handle(2)}) {
    // 100 + 150 = 250 ms is 25 % of the machine's 1000 ms; factor 4 turns that into 100 % for the
    // second process.
    gate.clock->processes[h].B += 100 / kMsPerDay;  // kernel
    gate.clock->processes[h].C += 150 / kMsPerDay;  // user
  }
  gate.RunPeriod(250, 750);
  EXPECT_EQ(gate.times->ProcessCPUUsage(Handle(1)), 25);
  EXPECT_EQ(gate.times->ProcessCPUUsage(Handle(2)), 100);
  EXPECT_EQ(gate.times->ProcessCPUUsage(Handle(3)), 0) << "a handle never registered reads 0";
  gate.clock->processes[Handle(2)].C += 500 / kMsPerDay;
  gate.RunPeriod(500, 500);
  EXPECT_EQ(gate.times->ProcessCPUUsage(Handle(2)), 100) << "a late tick measured two periods against one";
}

TEST(CPUTimes, UnregisteringRemovesOnlyThatEntry) {
  TGate gate;
  gate.times->SetCPUTimer(true, 250);
  for (int n : {1, 2, 3}) {
    gate.clock->processes[Handle(n)] = {};
    gate.times->RegisterProcess(Handle(n), 4);
  }
  gate.times->UnregisterProcess(Handle(2));
  gate.times->UnregisterProcess(Handle(7));  // unknown: nothing happens
  EXPECT_EQ(gate.times->RegisteredCount(), 2);
  // Registered after the removed entry, so its figure would go wrong if removal mixed up the
  // remaining entries' times.
  gate.clock->processes[Handle(3)].C += 250 / kMsPerDay;
  gate.RunPeriod(250, 750);
  EXPECT_EQ(gate.times->ProcessCPUUsage(Handle(3)), 25) << "later entries keep their own figures";
  EXPECT_EQ(gate.times->ProcessCPUUsage(Handle(2)), 0);
  gate.times->UnregisterProcess(Handle(1));
  gate.times->UnregisterProcess(Handle(3));
  EXPECT_EQ(gate.times->RegisteredCount(), 0);
}

TEST(CPUTimes, WithoutTheClockFunctionsTheGateStaysOff) {
  TGate gate;
  gate.clock->hasSystemTimes = false;
  gate.clock->hasProcessTimes = false;
  gate.times->SetCPUTimer(true, 250);
  EXPECT_FALSE(gate.times->TimerRunning());
  EXPECT_FALSE(gate.clock->tick);
  gate.times->RegisterProcess(Handle(1), 4);
  EXPECT_EQ(gate.times->RegisteredCount(), 0);
  EXPECT_EQ(gate.times->SystemCPUUsage(), 0);
}

TEST(CPUTimes, DisablingKillsTheTimer) {
  TGate gate;
  gate.times->SetCPUTimer(true, 250);
  gate.times->SetCPUTimer(false, 250);
  EXPECT_FALSE(gate.times->TimerRunning());
  EXPECT_FALSE(gate.clock->tick);
}

TEST(CPUTimes, AFailedReadCountsAsNoChangeForThatTick) {
  // Reading zero times instead would make the next figure the system's whole lifetime.
  TGate gate;
  // Set before the timer starts, so these large totals are the starting point and not usage.
  gate.clock->system = {5000, 6000, 3000};
  gate.times->SetCPUTimer(true, 250);
  gate.clock->failSystemTimes = true;
  gate.RunPeriod(250, 750);
  EXPECT_EQ(gate.times->SystemCPUUsage(), 0);
  gate.clock->failSystemTimes = false;
  // Busy time since the last good read is 250 + 500 = 750 ms, still divided by one period's 1000.
  gate.RunPeriod(500, 500);
  EXPECT_EQ(gate.times->SystemCPUUsage(), 75) << "both periods' busy time, the failed one included";
}

TEST(CPUTimes, RoundsHalvesToEven) {
  // Exact halves go to the even neighbour, also below zero; 2.4999 and 2.5001 show that anything
  // off the half rounds to the nearest.
  const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {2.4999, 2}, {2.5001, 3},
                                          {-0.5, 0}, {-1.5, -2}, {24.5, 24}, {25.5, 26}};
  for (auto [value, expected] : cases) EXPECT_EQ(RoundHalfEven(value), expected) << value;
}

TEST(Affinity, ProcessorCountIsTheHighestSetBitPlusOne) {
  // Masks are pointer-wide on 64-bit Windows: processors beyond the 32nd count too.
  const std::pair<TAffinityMask, int> cases[] = {{0, 1},           {1, 1}, {3, 2}, {0b1010, 4}, {0x80000000u, 32},
                                                 {1ull << 40, 41}, {~0ull, 64}};
  for (auto [mask, expected] : cases) EXPECT_EQ(ProcessorCountOfMask(mask), expected) << mask;
  // This one counts set bits, so the gap in 0b1011 is left out: 3, not 4.
  EXPECT_EQ(ProcessorsInMask(0b1011), 3);
  // Bits 30 to 37 straddle the 32-bit boundary, so a count of the low half alone would give 2.
  EXPECT_EQ(ProcessorsInMask(0xFFull << 30), 8);
}

}  // namespace

// The settings of one profiling run, with their defaults and limits: what the project page,
// project files and the console tool give the profiler.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Affinity.h"

struct TRunSettings {
  static constexpr int32_t kMinFrequency = 1;
  static constexpr int32_t kMaxFrequency = 1000;  // the timer's period is at least 1 ms
  static constexpr int32_t kStartAtProcessCreation = -1;
  static constexpr int32_t kStartAtFirstTick = 0;
  static constexpr int32_t kMaxCPUThreshold = 100;
  static constexpr int32_t kMinMonitorRefresh = 1;
  static constexpr int32_t kMaxMonitorRefresh = 10;

  std::string FileName;
  std::string Parameters;
  // A running process to attach to instead of starting FileName; 0: none. An attached run
  // ends by letting the program go, running, never by closing it.
  uint32_t AttachProcessId = 0;
  bool MonteCarlo = false;
  // Every thread of the process at each tick (before Monte-Carlo when both are set).
  bool AllThreads = false;
  int32_t Frequency = kMaxFrequency;  // samples per second; the timer period is 1000 div Frequency ms
  // kStartAtProcessCreation; kStartAtFirstTick (also "on command only", with StartPaused);
  // N > 0 once N seconds have passed since the run started.
  int32_t StartDelay = kStartAtFirstTick;
  // Samples wait for the debuggee's "SAMPLING ON" command.
  bool StartPaused = false;
  int32_t CollectLength = 0;  // seconds; 0 until the application ends
  bool AutoTerminate = false;
  bool IgnoreSystemCallers = false;
  bool IgnoreApplicationIdle = false;
  TAffinityMask ProfilerAffinity = 0;     // 0: unchanged
  TAffinityMask ApplicationAffinity = 0;  // 0: unchanged
  int32_t ProcessCPUThreshold = 0;   // percent; 0: off
  int32_t SystemCPUThreshold = 0;    // percent; 0: off
  // Whole call stacks of this many frames at most are recorded with each sample; 0 records
  // none (and the results are those of before).
  static constexpr int32_t kDefaultStackDepth = 256;
  static constexpr int32_t kMaxStackDepth = 4096;
  int32_t StackDepth = 0;
  bool MonitorEnabled = false;
  int32_t MonitorRefresh = 2;  // seconds between the monitor's batches
};

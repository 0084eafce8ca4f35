// The project page's settings as values: what a project file stores, with the page's defaults
// and limits, the rules by which the radio groups enable their spin edits, and the run
// settings the page gives the profiler. The fields are named after the page's controls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/RunSettings.h"
#include "project/CompilerPaths.h"

// A spin edit's range and the step of its arrows. Whole numbers only.
struct TSpinLimits {
  int32_t Min;
  int32_t Max;
  int32_t Step;
};

inline constexpr TSpinLimits kSamplingFrequencyLimits{10, 1000, 100};
inline constexpr TSpinLimits kSamplingDelayLimits{0, 99999, 1};
inline constexpr TSpinLimits kCollectLengthLimits{1, 99999, 1};
inline constexpr TSpinLimits kCPUUsageLimits{0, 100, 5};
inline constexpr TSpinLimits kMonitorPortLimits{80, 65535, 100};
inline constexpr TSpinLimits kMonitorRefreshLimits{1, 10, 1};

// CBThreading's items.
inline constexpr int kSingleThreadedGathering = 0;
inline constexpr int kMonteCarloGathering = 1;
inline constexpr int kAllThreadsGathering = 2;
inline constexpr int kThreadingCount = 3;

// Each affinity row has one box per processor 0 to 15, whatever the machine has.
inline constexpr int kAffinityColumns = 16;
inline constexpr uint32_t kAllAffinityColumns = 0xFFFF;
// The boxes ApplyAffinityMask ticks for a stored mask, as the row's mask: 0 ticks the whole
// row; bits beyond the 16 columns have no box.
uint32_t AffinityRowOfMask(uint32_t mask);

// The start group. A radio button can be cleared without another being selected (a project
// file saying "False" for the selected one), so the group may have none.
enum class TSampleStart { None, Immediate, AtApplicationStartup, Delayed, OnCommand };
// The stop group.
enum class TSampleStop { None, TillEnd, Limited };

struct TProjectSettings {
  std::string FEProcess;  // the application's file name
  std::string EDCmdLineParameters;
  // Start attaches to the running process of the application's file name instead of starting
  // it; files without the key start it.
  bool CBAttachRunning = false;
  int32_t SESamplingFrequency = 1000;
  TSampleStart Start = TSampleStart::Immediate;
  int32_t SESamplingDelay = 0;
  TSampleStop Stop = TSampleStop::TillEnd;
  int32_t SECollectLength = 10;
  bool CBAutoTerminate = false;
  int CBUsePaths = 0;  // item index; -1 when no item is selected
  std::string EDCustomPaths;
  bool CBIncludeAppPath = true;
  int CBThreading = kSingleThreadedGathering;  // item index; -1 when none
  bool CBIgnoreSystemCallers = false;
  bool CBIgnoreApplicationIdle = false;
  // Whole call stacks with every sample; files without the key record them.
  bool CBRecordStacks = true;
  // The stack views leave out the samples of threads that had not run since their last one.
  bool CBRunningOnly = false;
  bool CBProcessCPUUsage = false;
  int32_t SEProcessCPUUsage = 25;
  bool CBSystemCPUUsage = false;
  int32_t SESytemCPUUsage = 50;
  bool CBMonitorEnabled = false;
  int32_t SEMonitorPort = 880;
  int32_t SEMonitorRefresh = 2;
  // The ticked boxes of the rows "CBAffSP" (Tarvix) and "CBAffApp" (the application), bit i
  // for processor i, as AffinityMaskFromChecks reads them. Unticked until a project is loaded.
  uint32_t TarvixAffinity = 0;
  uint32_t ApplicationAffinity = 0;

  // CBUsePaths's text: the selected item's caption, empty when none is selected.
  std::string_view CompilerText() const { return CompilerChoiceCaption(CBUsePaths); }
  bool operator==(const TProjectSettings&) const = default;
};

// SESamplingDelay is usable only while "Start sampling after" is selected.
bool SamplingDelayEnabled(TSampleStart start);
// SECollectLength and CBAutoTerminate are usable only while "Collect samples for" is selected.
bool CollectLengthEnabled(TSampleStop stop);

// Whether the running system can measure the CPU usage a threshold needs.
struct TCPUUsageAvailability {
  bool Process = true;
  bool System = true;
};

// The settings a run takes from the page. A threshold counts only when its measurement is
// available (its controls are disabled otherwise) and its box is ticked. A group with no
// button selected runs as its default button would: immediately, until the application ends.
TRunSettings RunSettingsOf(const TProjectSettings& project, TCPUUsageAvailability available = {});

// The forms in which settings are stored, in project files and in the registry alike.
std::string_view BooleanText(bool value);  // "True" or "False"
// "True" or "False" without regard to case; nothing for anything else.
std::optional<bool> ParseBoolean(std::string_view text);
// A decimal integer with an optional sign, nothing around it.
std::optional<int64_t> ParseInteger(std::string_view text);
// A spin edit's value: any decimal number with "." as separator, rounded to a whole number
// and brought into the range as the spin edit does; nothing when it is no number.
std::optional<int32_t> ParseSpinValue(std::string_view text, const TSpinLimits& limits);
// A text as stored: without blanks and control characters at either end.
std::string StoredText(std::string_view text);

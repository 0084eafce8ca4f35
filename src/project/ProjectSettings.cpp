/*
 * Turns the project page's values into the settings of one run, and converts single values to and
 * from their stored text. The functions share no state and can be called in any order. The parsers
 * report text of the wrong form as an empty optional, which the key table in ProjectFile.cpp
 * passes on as a refused value.
 */
#include "project/ProjectSettings.h"

#include <charconv>
#include <cmath>

#include "foundation/StrUtils.h"

// A stored -1 arrives as 0xFFFFFFFF and gives 0xFFFF.
uint32_t AffinityRowOfMask(uint32_t mask) { return mask == 0 ? kAllAffinityColumns : mask & kAllAffinityColumns; }

bool SamplingDelayEnabled(TSampleStart start) { return start == TSampleStart::Delayed; }

bool CollectLengthEnabled(TSampleStop stop) { return stop == TSampleStop::Limited; }

TRunSettings RunSettingsOf(const TProjectSettings& project, TCPUUsageAvailability available) {
  TRunSettings run;
  run.FileName = project.FEProcess;
  run.Parameters = project.EDCmdLineParameters;
  // Index 0 and the unselected -1 both leave the two flags false.
  run.MonteCarlo = project.CBThreading == kMonteCarloGathering;
  run.AllThreads = project.CBThreading == kAllThreadsGathering;
  switch (project.Start) {
    case TSampleStart::None:
    case TSampleStart::Immediate:
      run.StartDelay = TRunSettings::kStartAtProcessCreation;
      break;
    case TSampleStart::AtApplicationStartup:
      run.StartDelay = TRunSettings::kStartAtFirstTick;
      break;
    case TSampleStart::Delayed:
      run.StartDelay = project.SESamplingDelay;
      break;
    case TSampleStart::OnCommand:
      // Differs from AtApplicationStartup only in StartPaused.
      run.StartDelay = TRunSettings::kStartAtFirstTick;
      run.StartPaused = true;
      break;
  }
  // For TillEnd and None, both fields keep the defaults of TRunSettings.
  if (project.Stop == TSampleStop::Limited) {
    run.CollectLength = project.SECollectLength;
    run.AutoTerminate = project.CBAutoTerminate;
  }
  run.IgnoreApplicationIdle = project.CBIgnoreApplicationIdle;
  run.IgnoreSystemCallers = project.CBIgnoreSystemCallers;
  run.StackDepth = project.CBRecordStacks ? TRunSettings::kDefaultStackDepth : 0;
  run.Frequency = project.SESamplingFrequency;
  run.ProfilerAffinity = project.TarvixAffinity;
  run.ApplicationAffinity = project.ApplicationAffinity;
  // A threshold of 0 stands for none, so a ticked box with the value 0 acts like an unticked one.
  run.ProcessCPUThreshold = available.Process && project.CBProcessCPUUsage ? project.SEProcessCPUUsage : 0;
  run.SystemCPUThreshold = available.System && project.CBSystemCPUUsage ? project.SESytemCPUUsage : 0;
  run.MonitorEnabled = project.CBMonitorEnabled;
  run.MonitorRefresh = project.SEMonitorRefresh;
  return run;
}

std::string_view BooleanText(bool value) { return value ? "True" : "False"; }

std::optional<bool> ParseBoolean(std::string_view text) {
  if (SameText(text, "True")) return true;
  if (SameText(text, "False")) return false;
  return std::nullopt;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  // from_chars accepts a leading minus but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "12a", and the error check a number too big for 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<int32_t> ParseSpinValue(std::string_view text, const TSpinLimits& limits) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars also reads "inf" and "nan", which isfinite refuses.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  // Rounded half to even, as the spin edits round.
  double rounded = std::nearbyint(value);
  // Clamping before the cast keeps it within int32_t: with limits 1 to 10, "1e10" gives 10 and
  // "2.5" gives 2.
  if (rounded < limits.Min) return limits.Min;
  if (rounded > limits.Max) return limits.Max;
  return static_cast<int32_t>(rounded);
}

std::string StoredText(std::string_view text) { return Trim(text); }

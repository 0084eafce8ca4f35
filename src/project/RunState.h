// What the main window shows of a profiling run: which commands a run allows, the status
// bar's texts, the tray's tip, and the messages before and after a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The commands and controls a run switches. Those usable between runs: starting, the project
// page and its load and save, the results options and the MAP compilations to files; those
// usable during a run: pausing and stopping.
struct TRunCommandStates {
  bool Start = true;
  bool ProjectPage = true;
  bool LoadProject = true;
  bool SaveProject = true;
  bool ShowSource = true;
  bool ShowCallers = true;
  bool ShowBars = true;
  bool CompileMapToJDBG = true;
  bool CompileMapToZJDBG = true;
  bool Stop = false;
  bool Pause = false;
  bool PauseChecked = false;
  bool operator==(const TRunCommandStates&) const = default;
};
TRunCommandStates RunCommandStates(bool running, bool paused);

// The status bar's run panel between runs.
inline constexpr const char* kDesignStatus = "Design";
inline constexpr const char* kAnalysisStatus = "Design & Analysis";

// "999 samples", "1.0k samples" from 1000, "1.0M samples" from 1000000.
std::string SampleCountText(int64_t samples);
// The status bar's hint: the samples and the CPU time the user-interface thread spent.
std::string SampleCountHint(int64_t samples, int64_t cpuMs);
// "Profiling..." for a run until the application ends; otherwise with its share done,
// "Profiling... 42.0%".
std::string ProgressText(bool untilApplicationEnds, double progress);
// The tray icon's tip during a run: "Profiling " and the executable's file name.
std::string TrayTip(std::string_view executable);
// Minimized to the tray while running with "Auto-minimize" checked, and always when silent.
bool MinimizedToTray(bool silent, bool running, bool autominimize);

// Why a run cannot start, in the error box's words; nothing when it can.
std::optional<std::string> StartRefusal(std::string_view executable, bool executableExists);
// What a finished run says: nothing collected, or no debug information found.
std::optional<std::string> FinishMessage(int64_t totalSamples, bool hasTD32, bool hasMAP, bool hasJDBG);

// A results page's tab: the profiled file's name, and for a run just made the time it ended
// in the local time format ("Demo.exe - 14:02:17").
std::string ResultsPageCaption(std::string_view fileName, std::string_view liveTime = {});

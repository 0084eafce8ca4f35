// What the main window shows of a profiling run: which commands a run allows, the status
// bar's texts, the tray's tip, and the messages before and after a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the window's commands depend on.
struct TCommandContext {
  bool Running = false;
  bool Paused = false;
  bool OnResultsPage = false;  // a results page is the active tab
  bool AnyResultsPage = false;
  bool OnStacksPage = false;  // the active results page holds call stacks
  // A comparison of two runs is the active tab; one is open. Its tab closes as a results
  // page's does, but it is no results page: nothing saves, exports or merges it.
  bool OnComparePage = false;
  bool AnyComparePage = false;
  bool HelpFound = true;  // false once the help file was looked for in vain
};

// The state of every command a run switches, in one place. A run's debug events are handled
// by the window's message loop, so during a run nothing may open a modal window (a dialog, a
// message box), whose own loop would hold the program at its next debug event, nor change
// what the run uses (the project, the search paths). During a run only pausing, stopping,
// exiting (which stops first) and closing results pages remain, with the edit commands,
// which the window switches by the edit under them.
struct TRunCommandStates {
  bool Start = true;
  // Opens the attach dialog, and so is open whenever Start is.
  bool AttachToProcess = true;
  bool ProjectPage = true;
  bool LoadProject = true;
  bool SaveProject = true;
  bool RecentProjects = true;
  bool LoadResults = true;
  bool SaveResults = false;  // of the active results page
  bool ExportResults = false;
  // The active results page against a results file the file dialog picks.
  bool CompareWith = false;
  // The views of call stacks on the active page.
  bool StackViews = false;
  bool MergeResults = false;
  bool CloseResultsTab = false;
  bool CloseAllResults = false;
  bool ShowSource = true;
  bool ShowCallers = true;
  bool ShowBars = true;
  bool GlobalCustomPaths = true;
  bool CompileMapToJDBG = true;
  bool CompileMapToZJDBG = true;
  bool CompileEmbedMapAsJDBG = true;
  bool CompileEmbedMapAsZJDBG = true;
  bool Calculator = true;
  bool About = true;
  bool Help = true;
  bool Stop = false;
  bool Pause = false;
  bool PauseChecked = false;
  bool operator==(const TRunCommandStates&) const = default;
};
TRunCommandStates RunCommandStates(const TCommandContext& context);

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
// tarvix-cli's line during a run: "<status> <n> samples", with the share of the collection
// window done while there is one to show, "Sampling... 120 samples (40%)".
std::string ProgressLine(std::string_view status, int64_t samples, std::optional<double> windowShare);
// The tray icon's tip during a run: "Profiling " and the executable's file name.
std::string TrayTip(std::string_view executable);
// Minimized to the tray while running with "Auto-minimize" checked, and always when silent.
bool MinimizedToTray(bool silent, bool running, bool autominimize);

// The refusal of a program that is not there: `Couldn't find the application to profile
// "<path>"... executable deleted?`. Shared by the window and tarvix-cli.
std::string MissingApplicationMessage(std::string_view executable);
// Why a run cannot start, in the error box's words; nothing when it can.
std::optional<std::string> StartRefusal(std::string_view executable, bool executableExists);
// What a finished run says: nothing collected, or no debug information found.
std::optional<std::string> FinishMessage(int64_t totalSamples, bool hasTD32, bool hasMAP, bool hasJDBG);

// A results page's tab: the profiled file's name, and for a run just made the time it ended
// in the local time format ("Demo.exe - 14:02:17").
std::string ResultsPageCaption(std::string_view fileName, std::string_view liveTime = {});

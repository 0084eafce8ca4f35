/*
 * Works out the command states and the texts of a profiling run from the arguments alone. Nothing
 * is remembered between calls, so a caller has to ask again whenever the run, the active tab or
 * the counts change. Functions that return an optional give a message when there is something to
 * tell the user and nothing otherwise.
 */
#include "project/RunState.h"

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

TRunCommandStates RunCommandStates(const TCommandContext& context) {
  TRunCommandStates states;
  // Gates each command that must rest during a run; those that also need a page or the help file
  // add their own condition below.
  const bool design = !context.Running;
  states.Start = states.AttachToProcess = states.ProjectPage = states.LoadProject = states.SaveProject = states.RecentProjects = design;
  states.LoadResults = design;
  states.SaveResults = states.ExportResults = states.MergeResults = design && context.OnResultsPage;
  states.CompareWith = design && context.OnResultsPage;
  // Switching views opens no window: allowed during a run too.
  states.StackViews = context.OnResultsPage && context.OnStacksPage;
  // Left without the design condition so that tabs can still be closed during a run.
  states.CloseResultsTab = context.OnResultsPage || context.OnComparePage;
  states.CloseAllResults = context.AnyResultsPage || context.AnyComparePage;
  states.ShowSource = states.ShowCallers = states.ShowBars = design;
  states.GlobalCustomPaths = design;
  states.CompileMapToJDBG = states.CompileMapToZJDBG = design;
  states.CompileEmbedMapAsJDBG = states.CompileEmbedMapAsZJDBG = design;
  states.Calculator = states.About = design;
  states.Help = design && context.HelpFound;
  states.Stop = states.Pause = context.Running;
  // Asks for a run as well, so a Paused flag still set after the run shows no check mark.
  states.PauseChecked = context.Running && context.Paused;
  return states;
}

std::string SampleCountText(int64_t samples) {
  // The unit is chosen from the whole count, and only then is the number rounded to one decimal:
  // 1500 gives "1.5k samples", 2340000 gives "2.3M samples".
  if (samples <= 999) return Format("%lld samples", static_cast<long long>(samples));
  if (samples <= 999999) return Format("%.1fk samples", static_cast<double>(samples) / 1000);
  return Format("%.1fM samples", static_cast<double>(samples) / 1000000);
}

std::string SampleCountHint(int64_t samples, int64_t cpuMs) {
  return Format("%lld  samples collected\r\n%lld ms CPU time used by profiler", static_cast<long long>(samples),
                static_cast<long long>(cpuMs));
}

// The progress is a fraction, not a percentage: 0.42 shows as 42.0%. It is ignored for a run
// without a set end.
std::string ProgressText(bool untilApplicationEnds, double progress) {
  if (untilApplicationEnds) return "Profiling...";
  return Format("Profiling... %.1f%%", progress * 100);
}

std::string ProgressLine(std::string_view status, int64_t samples, std::optional<double> windowShare) {
  // The share is a fraction too: 0.4 adds "(40%)" and exactly 1 adds "(100%)", while 0, 1.2 or no
  // window leave only the count.
  std::string text = std::string(status) + " " + Format("%lld samples", static_cast<long long>(samples));
  // Before the window starts nothing is done yet, and past its end nothing is sampled.
  if (windowShare && *windowShare > 0 && *windowShare <= 1) text += Format(" (%.0f%%)", *windowShare * 100);
  return text;
}

std::string TrayTip(std::string_view executable) { return "Profiling " + ExtractFileName(executable); }

// Silent is enough by itself; auto-minimize counts only while a run is on.
bool MinimizedToTray(bool silent, bool running, bool autominimize) { return silent || (running && autominimize); }

std::string MissingApplicationMessage(std::string_view executable) {
  return "Couldn't find the application to profile \"" + std::string(executable) + "\"... executable deleted?";
}

std::optional<std::string> StartRefusal(std::string_view executable, bool executableExists) {
  // Tested before existence, since an empty name would otherwise be reported as a missing file
  // with nothing between the quotes.
  if (executable.empty()) return "You forgot to specify the application to be profiled!";
  if (!executableExists) return MissingApplicationMessage(executable);
  return std::nullopt;
}

std::optional<std::string> FinishMessage(int64_t totalSamples, bool hasTD32, bool hasMAP, bool hasJDBG) {
  // Comes first because without samples the lack of debug information no longer matters. After
  // that, any one of the three kinds is enough for no message.
  if (totalSamples == 0) return "No profiling samples were collected";
  if (!hasTD32 && !hasMAP && !hasJDBG)
    return "Neither TD32, MAP nor JDB information were found,\r\nonly rough profiling data was gathered.";
  return std::nullopt;
}

std::string ResultsPageCaption(std::string_view fileName, std::string_view liveTime) {
  std::string caption = ExtractFileName(fileName);
  // With no time given, the caption is the bare file name.
  if (!liveTime.empty()) caption += " - " + std::string(liveTime);
  return caption;
}

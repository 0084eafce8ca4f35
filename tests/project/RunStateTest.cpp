// What the window shows of a run, from the run's figures.
#include <gtest/gtest.h>

#include "project/RunState.h"

namespace {

TEST(RunState, SampleCountsChangeUnitAtTheThousands) {
  struct TCase {
    int64_t Samples;
    const char* Text;
  };
  for (const TCase& c : {TCase{0, "0 samples"}, TCase{999, "999 samples"}, TCase{1000, "1.0k samples"},
                         TCase{1049, "1.0k samples"}, TCase{999999, "1000.0k samples"},
                         TCase{1000000, "1.0M samples"}, TCase{2345678, "2.3M samples"}}) {
    EXPECT_EQ(SampleCountText(c.Samples), c.Text) << c.Samples;
  }
  EXPECT_EQ(SampleCountHint(1500, 42), "1500  samples collected\r\n42 ms CPU time used by profiler");
}

// Between runs the project can be changed and run; during one only paused and stopped.
TEST(RunState, CommandsOfDesignAndRun) {
  TRunCommandStates design = RunCommandStates({.Running = false, .Paused = true});
  EXPECT_EQ(design, TRunCommandStates{});
  // During a run nothing that opens a modal window or changes what the run uses.
  TRunCommandStates running = RunCommandStates({.Running = true, .OnResultsPage = true, .AnyResultsPage = true});
  for (bool enabled : {running.Start, running.AttachToProcess, running.ProjectPage, running.LoadProject, running.SaveProject,
                       running.RecentProjects, running.LoadResults, running.SaveResults, running.ExportResults,
                       running.MergeResults, running.CompareWith,
                       running.ShowSource, running.ShowCallers, running.ShowBars, running.GlobalCustomPaths,
                       running.CompileMapToJDBG, running.CompileMapToZJDBG, running.CompileEmbedMapAsJDBG,
                       running.CompileEmbedMapAsZJDBG, running.Calculator, running.About, running.Help,
                       running.PauseChecked})
    EXPECT_FALSE(enabled);
  EXPECT_TRUE(running.Stop);
  EXPECT_TRUE(running.Pause);
  EXPECT_TRUE(running.CloseResultsTab);
  EXPECT_TRUE(running.CloseAllResults);
  EXPECT_TRUE(RunCommandStates({.Running = true, .Paused = true}).PauseChecked);

  // The results pages' commands follow the tabs; a missing help file stays missing.
  TRunCommandStates onPage = RunCommandStates({.OnResultsPage = true, .AnyResultsPage = true, .HelpFound = false});
  EXPECT_TRUE(onPage.SaveResults && onPage.ExportResults && onPage.MergeResults && onPage.CompareWith &&
              onPage.CloseResultsTab && onPage.CloseAllResults);
  EXPECT_FALSE(onPage.StackViews);
  EXPECT_TRUE(RunCommandStates({.Running = true, .OnResultsPage = true, .OnStacksPage = true}).StackViews);
  EXPECT_FALSE(onPage.Help);
  TRunCommandStates onProject = RunCommandStates({.AnyResultsPage = true});
  EXPECT_FALSE(onProject.SaveResults || onProject.MergeResults || onProject.CompareWith || onProject.CloseResultsTab);
  EXPECT_TRUE(onProject.CloseAllResults);

  // A comparison's tab closes like a results page's, alone or with all; the results
  // commands stay as on no results page.
  TRunCommandStates onCompare = RunCommandStates({.OnComparePage = true, .AnyComparePage = true});
  EXPECT_TRUE(onCompare.CloseResultsTab && onCompare.CloseAllResults);
  EXPECT_FALSE(onCompare.SaveResults || onCompare.ExportResults || onCompare.MergeResults || onCompare.CompareWith ||
               onCompare.StackViews);
  EXPECT_TRUE(RunCommandStates({.AnyComparePage = true}).CloseAllResults);
  EXPECT_TRUE(RunCommandStates({.Running = true, .OnComparePage = true, .AnyComparePage = true}).CloseResultsTab);
}

// tarvix-cli's line shows a share only of a window being sampled: a run to the program's end
// has none, and its closing line carries the final count alone.
TEST(RunState, TheProgressLineShowsAShareOnlyWithinAWindow) {
  const struct {
    const char* status;
    int64_t samples;
    std::optional<double> share;
    const char* line;
  } cases[] = {
      {"Sampling...", 120, 0.4, "Sampling... 120 samples (40%)"},
      {"Paused...", 120, 1.0, "Paused... 120 samples (100%)"},
      {"Waiting...", 0, 0.0, "Waiting... 0 samples"},
      {"Completed.", 300, 1.2, "Completed. 300 samples"},
      {"Sampling...", 7, std::nullopt, "Sampling... 7 samples"},
      {"Run ended.", 1500, std::nullopt, "Run ended. 1500 samples"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressLine(c.status, c.samples, c.share), c.line);
}

TEST(RunState, ProgressTrayAndMessages) {
  EXPECT_EQ(ProgressText(true, 0.5), "Profiling...");
  EXPECT_EQ(ProgressText(false, 0.4237), "Profiling... 42.4%");
  EXPECT_EQ(TrayTip("C:\\Work\\Demo.exe"), "Profiling Demo.exe");
  EXPECT_TRUE(MinimizedToTray(true, false, false));
  EXPECT_TRUE(MinimizedToTray(false, true, true));
  EXPECT_FALSE(MinimizedToTray(false, true, false));
  EXPECT_FALSE(MinimizedToTray(false, false, true));
  EXPECT_EQ(StartRefusal("", false), "You forgot to specify the application to be profiled!");
  EXPECT_EQ(StartRefusal("C:\\gone.exe", false),
            "Couldn't find the application to profile \"C:\\gone.exe\"... executable deleted?");
  EXPECT_EQ(StartRefusal("C:\\Demo.exe", true), std::nullopt);
  EXPECT_EQ(FinishMessage(0, true, true, true), "No profiling samples were collected");
  EXPECT_EQ(FinishMessage(5, false, false, false),
            "Neither TD32, MAP nor JDB information were found,\r\nonly rough profiling data was gathered.");
  EXPECT_EQ(FinishMessage(5, false, true, false), std::nullopt);
  EXPECT_EQ(ResultsPageCaption("C:\\Work\\Demo.exe", "14:02:17"), "Demo.exe - 14:02:17");
  EXPECT_EQ(ResultsPageCaption("C:\\Work\\Demo.exe"), "Demo.exe");
}

}  // namespace

#include "project/RunState.h"

#include <cstdio>

#include "foundation/FileSystem.h"

TRunCommandStates RunCommandStates(bool running, bool paused) {
  TRunCommandStates states;
  bool design = !running;
  states.Start = states.ProjectPage = states.LoadProject = states.SaveProject = design;
  states.ShowSource = states.ShowCallers = states.ShowBars = design;
  states.CompileMapToJDBG = states.CompileMapToZJDBG = design;
  states.Stop = states.Pause = running;
  states.PauseChecked = running && paused;
  return states;
}

std::string SampleCountText(int64_t samples) {
  char text[64];
  if (samples <= 999)
    snprintf(text, sizeof text, "%lld samples", static_cast<long long>(samples));
  else if (samples <= 999999)
    snprintf(text, sizeof text, "%.1fk samples", static_cast<double>(samples) / 1000);
  else
    snprintf(text, sizeof text, "%.1fM samples", static_cast<double>(samples) / 1000000);
  return text;
}

std::string SampleCountHint(int64_t samples, int64_t cpuMs) {
  char text[128];
  snprintf(text, sizeof text, "%lld  samples collected\r\n%lld ms CPU time used by profiler",
           static_cast<long long>(samples), static_cast<long long>(cpuMs));
  return text;
}

std::string ProgressText(bool untilApplicationEnds, double progress) {
  if (untilApplicationEnds) return "Profiling...";
  char text[64];
  snprintf(text, sizeof text, "Profiling... %.1f%%", progress * 100);
  return text;
}

std::string TrayTip(std::string_view executable) { return "Profiling " + ExtractFileName(executable); }

bool MinimizedToTray(bool silent, bool running, bool autominimize) { return silent || (running && autominimize); }

std::optional<std::string> StartRefusal(std::string_view executable, bool executableExists) {
  if (executable.empty()) return "You forgot to specify the application to be profiled!";
  if (!executableExists) return "Couldn't find the application to profile... executable deleted?";
  return std::nullopt;
}

std::optional<std::string> FinishMessage(int64_t totalSamples, bool hasTD32, bool hasMAP, bool hasJDBG) {
  if (totalSamples == 0) return "No profiling samples were collected";
  if (!hasTD32 && !hasMAP && !hasJDBG)
    return "Neither TD32, MAP nor JDB information were found,\r\nonly rough profiling data was gathered.";
  return std::nullopt;
}

std::string ResultsPageCaption(std::string_view fileName, std::string_view liveTime) {
  std::string caption = ExtractFileName(fileName);
  if (!liveTime.empty()) caption += " - " + std::string(liveTime);
  return caption;
}

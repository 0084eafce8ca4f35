// Whole call stacks in the file formats other tools open: speedscope, callgrind (KCachegrind,
// callgrind_annotate), pprof and a flame graph in SVG. Each function returns the file's bytes.
// Frames are named as StackFrameName names them; the filter chooses the samples, and waiting
// samples count under a last frame "(waiting)" unless it leaves them out.
#pragma once

#include <string>
#include <string_view>

#include "results/CallTree.h"

// Speedscope's JSON file: the frames shared by all profiles, then one sampled profile per
// thread with counted samples (in the threads table's order), each sample a weight of 1.
// Without filter.Lines a frame stands for its procedure, so it carries no line.
std::string SpeedscopeJson(const TCallStacks& stacks, const TStackFilter& filter, const std::string& name);

// The callgrind format, one part, event "Samples". A function is a source file and a frame
// name without its line; self costs sit at the leaf's line, calls at the caller's line.
// Inclusive costs follow callgrind_annotate's reading (self plus the costs of the calls the
// function makes), so each sample is counted once per function: at its innermost activation,
// the one nearest the leaf. Calls from a recursive function to itself therefore never
// appear, nor the calls an outer activation makes, and the call count is always 1.
std::string CallgrindProfile(const TCallStacks& stacks, const TStackFilter& filter);

// The pprof Profile message, gzip-compressed: sample type "samples"/"count", equal stacks of
// a thread as one sample with their count, each with a label "thread" (its name, or its id).
// A location is a frame (its address, one line) and a function a frame name with its file;
// names never carry " line N", since each location holds its line.
std::string PprofProfile(const TCallStacks& stacks, const TStackFilter& filter);

// A self-contained SVG flame graph of the call tree: the root at the bottom, callers below
// their callees, widths by samples, colours by kind of code (own units, the Delphi run-time
// library, code without debug information), a hover text "name (N samples, P%)" on each, and
// labels cut to their rectangles. Clicking a frame zooms into it (its callers stay, stretched
// across the width); "Reset zoom" or the root zooms out. Every node is drawn, however narrow,
// so that zooming can show it.
std::string FlameGraphSvg(const TCallStacks& stacks, const TStackFilter& filter, const std::string& title);


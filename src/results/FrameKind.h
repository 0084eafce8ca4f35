// How flame graphs show a frame, shared by the SVG export and the results page: its kind
// (whose code it is), its colour and its label cut to a width.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "results/CallStacks.h"

// All is the root that stands for every sample; System is code without debug information.
enum class TFrameKind { Own, Library, System, Waiting, All };

using TFrameKinds = std::unordered_map<std::string, TFrameKind>;

// Each frame's StackFrameName (down to its line when lines) with its kind, "(waiting)" among
// them. A frame named like another takes the first one's kind.
TFrameKinds FrameKinds(const TCallStacks& stacks, bool lines);
// A name the map lacks is System: it came from no frame with debug information.
TFrameKind KindOfFrame(const TFrameKinds& kinds, const std::string& name);

struct TFrameRgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TFrameRgb&) const = default;
};
// Own code warm orange to red, the Delphi library blue, system code grey, waiting lavender,
// the root neutral; within a kind a stable shade from the name, so a procedure keeps its
// colour from one graph to the next.
TFrameRgb FrameColor(TFrameKind kind, std::string_view name);

// As many characters of the name as fit in width pixels (less 3 on each side) at charWidth
// pixels each, ".." marking a cut; empty when fewer than three fit. Invalid UTF-8 bytes
// come out as U+FFFD.
std::string FrameLabel(const std::string& name, double width, double charWidth);

// "Name (N samples, P%)", the share of all samples to two decimals.
std::string FrameTitle(const std::string& name, int64_t samples, int64_t all);

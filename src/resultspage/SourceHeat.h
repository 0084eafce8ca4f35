// The heat of the source file a results page shows: for each of its lines the samples spent
// on it, for the source view's gutter and the shading of its hot lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/CallTree.h"
#include "results/RunResults.h"
#include "resultspage/SourcePosition.h"

// Shades run from 0 (none) to this, the hottest.
inline constexpr int kHeatShades = 4;

struct TLineHeat {
  int32_t Line = 0;  // 1-based
  // Samples whose leaf is on the line.
  int64_t Self = 0;
  // Samples with the line anywhere in their stack, each once however often recursion puts
  // it there. Without call stacks only the leaves are known: Total is Self.
  int64_t Total = 0;
  int Shade = 0;
  // The gutter's text: "123" self alone, or "12 / 345" self and total when the results
  // hold call stacks.
  std::string Text;

  bool operator==(const TLineHeat&) const = default;
};

struct TSourceHeat {
  // Whether the results held call stacks, so that Total counts more than the leaves.
  bool HasTotals = false;
  int64_t MaxSelf = 0;
  int64_t MaxTotal = 0;
  // The lines with samples, ascending.
  std::vector<TLineHeat> Lines;

  bool Empty() const { return Lines.empty(); }
  // The line's heat, or nullptr when it has no samples.
  const TLineHeat* Find(int32_t line) const;
};

// The heat of the file the page shows. An entry or stack frame is on that file when the
// source name debug information gives it is the shown File's name (folders and letter case
// ignored), or, with no source name, when its unit (an include file's name for the code of
// one) names that file: "Unit1" names Unit1.pas and Unit1.dpr, as the page looks them up.
// Without a File the shown Name stands for the file in the same way. Code of an include file
// is thus never taken for its unit's, whichever of the two is shown.
// Without call stacks the self samples are the hot-spot entries'. With them both figures
// come from the stacks the filter counts, so that they follow the page's thread choice as
// the other stack views do and a line's self never exceeds its total; a waiting sample
// counts on its leaf's line unless the filter leaves it out. Each distinct stack is walked
// once, not each sample.
TSourceHeat SourceHeatOf(const TRunResults& data, const TSourcePosition& shown, const TStackFilter& filter);

// The shade of a line with selfSamples where the file's hottest line has hottest.
int HeatShade(int64_t selfSamples, int64_t hottest);
// A count in at most four characters and a unit: "9999", "12k", "1.2M", "35M".
std::string CompactCount(int64_t count);

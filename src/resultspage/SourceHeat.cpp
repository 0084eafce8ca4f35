#include "resultspage/SourceHeat.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"

namespace {

bool Known(const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; }

// Whether a unit or file name is the file's name: a unit's name alone is looked up with
// these extensions.
bool NamesFile(std::string_view name, std::string_view fileName) {
  if (SameText(name, fileName)) return true;
  if (name.empty() || !ExtractFileExt(name).empty()) return false;
  const std::string unit(name);
  return SameText(unit + ".pas", fileName) || SameText(unit + ".dpr", fileName);
}

// Which locations lie in the shown file; see SourceHeatOf.
class TShownFile {
 public:
  explicit TShownFile(const TSourcePosition& shown) : name_(shown.Name), file_(ExtractFileName(shown.File)) {}

  bool Holds(const TAddrLocationInfo& at) const {
    if (at.Line <= 0) return false;
    if (Known(at.Source)) {
      const std::string fileName = ExtractFileName(at.Source);
      return file_.empty() ? NamesFile(name_, fileName) : SameText(fileName, file_);
    }
    if (!Known(at.Unit)) return false;
    const std::string unit = ProcedureSourceName(at.Proc, at.Unit);
    return file_.empty() ? !unit.empty() && SameText(unit, name_) : NamesFile(unit, file_);
  }

 private:
  std::string name_;
  std::string file_;
};

// The lines met so far, each with its counts.
class TLineCounts {
 public:
  static constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

  uint32_t SlotOf(int32_t line) {
    auto [at, made] = slotOf_.try_emplace(line, static_cast<uint32_t>(lines_.size()));
    if (made) {
      lines_.emplace_back();
      lines_.back().Line = line;
    }
    return at->second;
  }
  TLineHeat& operator[](uint32_t slot) { return lines_[slot]; }
  size_t Size() const { return lines_.size(); }
  std::vector<TLineHeat> Take() { return std::move(lines_); }

 private:
  std::unordered_map<int32_t, uint32_t> slotOf_;
  std::vector<TLineHeat> lines_;
};

void CountEntries(const TRunResults& data, const TShownFile& file, TLineCounts& counts) {
  for (const auto& info : data.ProfilingInfo) {
    if (info->HitCount <= 0 || !file.Holds(info->LocationInfo)) continue;
    TLineHeat& line = counts[counts.SlotOf(info->LocationInfo.Line)];
    line.Self += info->HitCount;
    line.Total += info->HitCount;
  }
}

void CountStacks(const TCallStacks& stacks, const TShownFile& file, const TStackFilter& filter,
                 TLineCounts& counts) {
  std::vector<uint32_t> slotOfFrame(stacks.Frames.size(), TLineCounts::kNone);
  for (size_t i = 0; i < stacks.Frames.size(); ++i)
    if (file.Holds(stacks.Frames[i].Location)) slotOfFrame[i] = counts.SlotOf(stacks.Frames[i].Location.Line);
  // The stack a line was last counted for: recursion must not count a sample twice.
  std::vector<size_t> countedFor(counts.Size(), 0);
  size_t stack = 0;
  for (const TCountedStack& counted : CountedStacks(stacks, filter)) {
    ++stack;
    bool leaf = true;
    for (uint32_t node = counted.Node;;) {
      const uint32_t slot = slotOfFrame[stacks.Nodes[node].Frame];
      if (slot != TLineCounts::kNone) {
        TLineHeat& line = counts[slot];
        if (leaf) line.Self += counted.Samples;
        if (countedFor[slot] != stack) {
          countedFor[slot] = stack;
          line.Total += counted.Samples;
        }
      }
      leaf = false;
      if (stacks.Nodes[node].Parent == 0) break;
      node = stacks.Nodes[node].Parent - 1;
    }
  }
}

}  // namespace

const TLineHeat* TSourceHeat::Find(int32_t line) const {
  auto at = std::lower_bound(Lines.begin(), Lines.end(), line,
                             [](const TLineHeat& heat, int32_t wanted) { return heat.Line < wanted; });
  return at != Lines.end() && at->Line == line ? &*at : nullptr;
}

TSourceHeat SourceHeatOf(const TRunResults& data, const TSourcePosition& shown, const TStackFilter& filter) {
  const TShownFile file(shown);
  TLineCounts counts;
  TSourceHeat heat;
  heat.HasTotals = !data.CallStacks.Empty();
  if (heat.HasTotals)
    CountStacks(data.CallStacks, file, filter, counts);
  else
    CountEntries(data, file, counts);

  // Lines of frames that the filter counted no sample of stay out.
  for (TLineHeat& line : counts.Take())
    if (line.Total > 0) heat.Lines.push_back(std::move(line));
  std::sort(heat.Lines.begin(), heat.Lines.end(),
            [](const TLineHeat& a, const TLineHeat& b) { return a.Line < b.Line; });
  for (const TLineHeat& line : heat.Lines) {
    heat.MaxSelf = std::max(heat.MaxSelf, line.Self);
    heat.MaxTotal = std::max(heat.MaxTotal, line.Total);
  }
  for (TLineHeat& line : heat.Lines) {
    line.Shade = HeatShade(line.Self, heat.MaxSelf);
    line.Text = heat.HasTotals ? CompactCount(line.Self) + " / " + CompactCount(line.Total) : CompactCount(line.Self);
  }
  return heat;
}

// Shaded by self samples, against the file's hottest line: the line with the most total
// samples is mostly an outer call that every sample passes through, and measured against it
// (or against all samples, when the file holds a small part of the run) a loop's body would
// fade out. Quarters of the hottest line's samples give the shades; a line below a twentieth
// of it stays plain, so that stray samples do not speckle the procedure around its loop.
int HeatShade(int64_t selfSamples, int64_t hottest) {
  if (selfSamples <= 0 || hottest <= 0) return 0;
  if (selfSamples * 20 < hottest) return 0;
  for (int shade = kHeatShades; shade > 1; --shade)
    if (selfSamples * kHeatShades >= hottest * (shade - 1)) return shade;
  return 1;
}

std::string CompactCount(int64_t count) {
  // Rounded down, so that a count never reads as more than it is.
  if (count < 10000) return std::to_string(count);
  if (count < 1000000) return std::to_string(count / 1000) + "k";
  if (count >= 10000000) return std::to_string(count / 1000000) + "M";
  const int64_t tenths = count / 100000;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + "M";
}

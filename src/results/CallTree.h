// Views of whole call stacks: the top-down call tree (each path of procedures from the
// outermost caller, with the samples spent in it and below it), the inverted tree (each path
// from a leaf up through its callers) and the collapsed stacks that flame-graph tools read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "results/CallStacks.h"

// Which samples a view counts.
struct TStackFilter {
  // One thread (its number in the threads table), or all.
  std::optional<uint16_t> Thread;
  // Samples of a thread that had not run since its last one are left out; otherwise they
  // count under a last frame "(waiting)".
  bool RunningOnly = false;
  // Frames named down to their source line ("Unit.Proc line 12").
  bool Lines = false;
};

// Whether the filter counts the sample.
bool Counted(const TStackFilter& filter, const TCallStacks::TSample& sample);

inline constexpr const char* kWaitingFrame = "(waiting)";

// "Unit.Procedure" as the results tree names a procedure (with " line N" when asked); a frame
// without debug information as "module+0xOFFSET", or its address alone outside any module.
std::string StackFrameName(const TCallStacks::TFrame& frame, bool lines);
// "Unit.Procedure"; a procedure name that already starts with its unit (JDBG data keeps the
// prefix) is not prefixed again.
std::string QualifiedProcedureName(std::string_view unit, std::string_view procedure);
// The procedure's name without its unit's prefix.
std::string_view ProcedureWithoutUnit(std::string_view unit, std::string_view procedure);

class TCallTree {
 public:
  struct TNode {
    std::string Name;
    uint32_t Parent = 0;
    int64_t Self = 0;   // samples whose leaf is here
    int64_t Total = 0;  // samples through here
    std::vector<uint32_t> Children;  // by Total, descending, then by name
  };

  // Node 0 is the root: every counted sample, Name "(all)".
  static TCallTree Build(const TCallStacks& stacks, const TStackFilter& filter);
  // Upside down: under the root the leaves, each with its Self samples as Total, under each
  // node its callers with the samples through that path. Self counts the samples whose
  // outermost caller is here.
  static TCallTree BuildInverted(const TCallStacks& stacks, const TStackFilter& filter);
  const std::vector<TNode>& Nodes() const { return nodes_; }
  const TNode& Root() const { return nodes_.front(); }

  // A tree of any paths, each of some samples: for views that cut or turn the stacks.
  class TBuilder {
   public:
    TBuilder();
    void Add(std::span<const std::string* const> path, int64_t samples = 1);
    TCallTree Finish();

   private:
    std::vector<TNode> nodes_;
    std::unordered_map<uint32_t, std::map<std::string, uint32_t, std::less<>>> children_;
  };

 private:
  // Each node's children by Total, descending, then by name.
  void SortChildren();

  std::vector<TNode> nodes_;
};

// Each distinct stack the filter counts (its leaf's node, whether waiting) with its samples,
// in order of its first sample: views walk a stack once, not once per sample.
struct TCountedStack {
  uint32_t Node;
  bool Waiting;
  int64_t Samples;
};
std::vector<TCountedStack> CountedStacks(const TCallStacks& stacks, const TStackFilter& filter);

// One line per distinct stack, its frames from the outermost caller to the leaf joined by
// ";", a space, then its samples; lines in order of their first sample.
std::string CollapsedStacks(const TCallStacks& stacks, const TStackFilter& filter);

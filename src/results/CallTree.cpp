#include "results/CallTree.h"

#include <algorithm>

#include "foundation/StrUtils.h"

namespace {

bool Known(const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; }

// The names of a sample's frames from the outermost caller down, or false when the filter
// leaves it out.
bool SampleNames(const TCallStacks& stacks, const TCallStacks::TSample& sample, const TStackFilter& filter,
                 const std::vector<std::string>& frameNames, std::vector<uint32_t>& leafFirst,
                 std::vector<const std::string*>& rootFirst) {
  if (!Counted(filter, sample)) return false;
  const bool waiting = (sample.Flags & TCallStacks::kWaiting) != 0;
  stacks.StackOf(sample.Node, leafFirst);
  rootFirst.clear();
  for (auto frame = leafFirst.rbegin(); frame != leafFirst.rend(); ++frame) rootFirst.push_back(&frameNames[*frame]);
  static const std::string waitingName = kWaitingFrame;
  if (waiting) rootFirst.push_back(&waitingName);
  return true;
}

std::vector<std::string> FrameNames(const TCallStacks& stacks, bool lines) {
  std::vector<std::string> names;
  names.reserve(stacks.Frames.size());
  for (const TCallStacks::TFrame& frame : stacks.Frames) names.push_back(StackFrameName(frame, lines));
  return names;
}

}  // namespace

bool Counted(const TStackFilter& filter, const TCallStacks::TSample& sample) {
  if (filter.Thread && sample.Thread != *filter.Thread) return false;
  return !(filter.RunningOnly && (sample.Flags & TCallStacks::kWaiting) != 0);
}

std::string StackFrameName(const TCallStacks::TFrame& frame, bool lines) {
  const TAddrLocationInfo& at = frame.Location;
  if (Known(at.Unit) && Known(at.Proc)) {
    std::string name = at.Unit + "." + at.Proc;
    if (lines && at.Line > 0) name += " line " + std::to_string(at.Line);
    return name;
  }
  if (Known(at.Module)) return at.Module + "+0x" + IntToHex(frame.ModuleOffset, 1);
  return "0x" + IntToHex(frame.Address, frame.Address > 0xFFFFFFFFu ? 16 : 8);
}

TCallTree::TBuilder::TBuilder() { nodes_.push_back({"(all)", 0, 0, 0, {}}); }

void TCallTree::TBuilder::Add(std::span<const std::string* const> path) {
  uint32_t at = 0;
  ++nodes_[0].Total;
  for (const std::string* name : path) {
    auto& byName = children_[at];
    auto found = byName.find(*name);
    if (found == byName.end()) {
      uint32_t made = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back({*name, at, 0, 0, {}});
      nodes_[at].Children.push_back(made);
      found = byName.emplace(*name, made).first;
    }
    at = found->second;
    ++nodes_[at].Total;
  }
  ++nodes_[at].Self;
}

TCallTree TCallTree::TBuilder::Finish() {
  TCallTree tree;
  tree.nodes_ = std::move(nodes_);
  for (TNode& node : tree.nodes_)
    std::sort(node.Children.begin(), node.Children.end(), [&](uint32_t a, uint32_t b) {
      const TNode& x = tree.nodes_[a];
      const TNode& y = tree.nodes_[b];
      return x.Total != y.Total ? x.Total > y.Total : x.Name < y.Name;
    });
  *this = TBuilder();
  return tree;
}

TCallTree TCallTree::Build(const TCallStacks& stacks, const TStackFilter& filter) {
  TBuilder builder;
  const std::vector<std::string> names = FrameNames(stacks, filter.Lines);
  std::vector<uint32_t> leafFirst;
  std::vector<const std::string*> rootFirst;
  for (const TCallStacks::TSample& sample : stacks.Samples)
    if (SampleNames(stacks, sample, filter, names, leafFirst, rootFirst)) builder.Add(rootFirst);
  return builder.Finish();
}

TCallTree TCallTree::BuildInverted(const TCallStacks& stacks, const TStackFilter& filter) {
  TBuilder builder;
  const std::vector<std::string> names = FrameNames(stacks, filter.Lines);
  std::vector<uint32_t> leafFirst;
  std::vector<const std::string*> path;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!SampleNames(stacks, sample, filter, names, leafFirst, path)) continue;
    std::reverse(path.begin(), path.end());
    builder.Add(path);
  }
  return builder.Finish();
}

std::string CollapsedStacks(const TCallStacks& stacks, const TStackFilter& filter) {
  const std::vector<std::string> names = FrameNames(stacks, filter.Lines);
  std::vector<std::string> lines;
  std::unordered_map<std::string, size_t> lineOf;
  std::vector<int64_t> counts;
  std::vector<uint32_t> leafFirst;
  std::vector<const std::string*> rootFirst;
  std::string key;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!SampleNames(stacks, sample, filter, names, leafFirst, rootFirst)) continue;
    key.clear();
    for (const std::string* name : rootFirst) {
      if (!key.empty()) key += ';';
      // The format's separators cannot appear inside a frame's name.
      for (char c : *name) key += c == ';' || c == '\n' || c == '\r' ? '_' : c;
    }
    auto [at, made] = lineOf.try_emplace(key, lines.size());
    if (made) {
      lines.push_back(key);
      counts.push_back(0);
    }
    ++counts[at->second];
  }
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + " " + std::to_string(counts[i]) + "\n";
  return text;
}

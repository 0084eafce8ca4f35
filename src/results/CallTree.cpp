/*
 * Turns sampled stacks into trees of sample counts and into text with one line per distinct stack.
 * CountedStacks first folds the samples that pass the filter into one count per stack node and
 * waiting state, so that the later work is done per stack and not per sample. Build then places
 * the stack nodes from the outermost caller down, BuildInverted hands reversed name paths to the
 * builder, and CollapsedStacks joins the names into lines. Frames are told apart by name, so
 * different addresses with one name fall together. Frame, node and parent numbers are used as
 * indexes unchecked, so the stacks must be consistent.
 */
#include "results/CallTree.h"

#include <algorithm>

#include "foundation/StrUtils.h"

namespace {

// An empty name, kUnknownName and "n/a" all count as missing and send StackFrameName to its next
// form.
bool Known(const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; }

// The names of a counted stack's frames from the outermost caller down.
void StackNames(const TCallStacks& stacks, const TCountedStack& counted, const std::vector<std::string>& frameNames,
                std::vector<uint32_t>& leafFirst, std::vector<const std::string*>& rootFirst) {
  stacks.StackOf(counted.Node, leafFirst);
  rootFirst.clear();
  // Only pointers are kept, so frameNames must stay alive and unchanged while the path is in use.
  for (auto frame = leafFirst.rbegin(); frame != leafFirst.rend(); ++frame) rootFirst.push_back(&frameNames[*frame]);
  static const std::string waitingName = kWaitingFrame;
  // The marker is added as if the leaf had called it, which separates waiting from running samples
  // of the same stack.
  if (counted.Waiting) rootFirst.push_back(&waitingName);
}

std::vector<std::string> FrameNames(const TCallStacks& stacks, bool lines) {
  std::vector<std::string> names;
  names.reserve(stacks.Frames.size());
  for (const TCallStacks::TFrame& frame : stacks.Frames) names.push_back(StackFrameName(frame, lines));
  return names;
}

}  // namespace

bool Counted(const TStackFilter& filter, const TCallStacks::TSample& sample) {
  // The filter's thread is compared with the sample's index into Threads, not with a thread's Id.
  if (filter.Thread && sample.Thread != *filter.Thread) return false;
  return !(filter.RunningOnly && (sample.Flags & TCallStacks::kWaiting) != 0);
}

// Unit "Classes" with "Classes.TList.Add" gives "TList.Add", while "ClassesEx.Run" stays whole
// because no dot follows the unit's length. The size test comes first so that the dot is not
// looked for past the end.
std::string_view ProcedureWithoutUnit(std::string_view unit, std::string_view procedure) {
  if (procedure.size() > unit.size() && procedure[unit.size()] == '.' &&
      SameText(procedure.substr(0, unit.size()), unit))
    return procedure.substr(unit.size() + 1);
  return procedure;
}

std::string QualifiedProcedureName(std::string_view unit, std::string_view procedure) {
  return std::string(unit) + "." + std::string(ProcedureWithoutUnit(unit, procedure));
}

// Falls back from unit and procedure to module and offset, then to the bare address. With lines
// on, two lines of one procedure get different names and so become separate tree nodes.
std::string StackFrameName(const TCallStacks::TFrame& frame, bool lines) {
  const TAddrLocationInfo& at = frame.Location;
  if (Known(at.Unit) && Known(at.Proc)) {
    std::string name = QualifiedProcedureName(at.Unit, at.Proc);
    if (lines && at.Line > 0) name += " line " + std::to_string(at.Line);
    return name;
  }
  if (Known(at.Module)) return at.Module + "+0x" + IntToHex(frame.ModuleOffset, 1);
  return "0x" + IntToHex(frame.Address, frame.Address > 0xFFFFFFFFu ? 16 : 8);
}

// Node 0 is the root and its own parent; Add counts on it being there.
TCallTree::TBuilder::TBuilder() { nodes_.push_back({"(all)", 0, 0, 0, {}}); }

std::vector<TCountedStack> CountedStacks(const TCallStacks& stacks, const TStackFilter& filter) {
  std::vector<TCountedStack> counted;
  std::unordered_map<uint64_t, size_t> indexOf;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!Counted(filter, sample)) continue;
    const bool waiting = (sample.Flags & TCallStacks::kWaiting) != 0;
    // The waiting state takes the lowest bit: node 5 gives key 10 when running and 11 when
    // waiting. 64 bits keep the node's top bit through the shift.
    auto [at, made] = indexOf.try_emplace(uint64_t{sample.Node} << 1 | waiting, counted.size());
    if (made) counted.push_back({sample.Node, waiting, 0});
    ++counted[at->second].Samples;
  }
  return counted;
}

// Adding the path A, B with 3 samples raises Total by 3 on the root, A and B, but Self only on B.
// An empty path counts as the root's own.
void TCallTree::TBuilder::Add(std::span<const std::string* const> path, int64_t samples) {
  uint32_t at = 0;
  nodes_[0].Total += samples;
  for (const std::string* name : path) {
    auto& byName = children_[at];
    auto found = byName.find(*name);
    if (found == byName.end()) {
      uint32_t made = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back({*name, at, 0, 0, {}});
      // Indexed anew after the push_back, which may have moved the nodes.
      nodes_[at].Children.push_back(made);
      found = byName.emplace(*name, made).first;
    }
    at = found->second;
    nodes_[at].Total += samples;
  }
  nodes_[at].Self += samples;
}

// Only the child lists are reordered. The nodes keep their places, so parent and child numbers
// stay valid. Ties go by name because std::sort promises no order among equals.
void TCallTree::SortChildren() {
  for (TNode& node : nodes_)
    std::sort(node.Children.begin(), node.Children.end(), [&](uint32_t a, uint32_t b) {
      const TNode& x = nodes_[a];
      const TNode& y = nodes_[b];
      return x.Total != y.Total ? x.Total > y.Total : x.Name < y.Name;
    });
}

// Moving the nodes out takes the root with them, so the builder is replaced by a fresh one and can
// be used again.
TCallTree TCallTree::TBuilder::Finish() {
  TCallTree tree;
  tree.nodes_ = std::move(nodes_);
  tree.SortChildren();
  *this = TBuilder();
  return tree;
}

TCallTree TCallTree::Build(const TCallStacks& stacks, const TStackFilter& filter) {
  // Names as numbers, so that finding a child is one hash lookup.
  std::vector<std::string> nameTexts;
  std::vector<uint32_t> nameOfFrame;
  {
    std::unordered_map<std::string, uint32_t> ids;
    for (const TCallStacks::TFrame& frame : stacks.Frames) {
      auto [at, made] = ids.try_emplace(StackFrameName(frame, filter.Lines), static_cast<uint32_t>(nameTexts.size()));
      if (made) nameTexts.push_back(at->first);
      nameOfFrame.push_back(at->second);
    }
  }
  // The number after the last frame name, so the marker never shares a number with a frame.
  const uint32_t waitingName = static_cast<uint32_t>(nameTexts.size());
  nameTexts.emplace_back(kWaitingFrame);

  TCallTree tree;
  tree.nodes_.push_back({"(all)", 0, 0, 0, {}});
  std::unordered_map<uint64_t, uint32_t> children;
  auto childOf = [&](uint32_t parent, uint32_t name) {
    // The parent fills the high 32 bits and the name the low ones, so no two pairs share a key.
    auto [at, made] = children.try_emplace(uint64_t{parent} << 32 | name, static_cast<uint32_t>(tree.nodes_.size()));
    if (made) {
      tree.nodes_.push_back({nameTexts[name], parent, 0, 0, {}});
      tree.nodes_[parent].Children.push_back(at->second);
    }
    return at->second;
  };
  // The tree node of each stack node met, so that shared callers are placed once.
  constexpr uint32_t kNotPlaced = UINT32_MAX;
  std::vector<uint32_t> treeOf(stacks.Nodes.size(), kNotPlaced);
  std::vector<uint32_t> unplaced;
  for (const TCountedStack& counted : CountedStacks(stacks, filter)) {
    unplaced.clear();
    uint32_t node = counted.Node;
    // Climbs only to the nearest caller already placed. If node 2 is called by node 1 and node 1
    // has its place, only node 2 is collected.
    while (treeOf[node] == kNotPlaced) {
      unplaced.push_back(node);
      if (stacks.Nodes[node].Parent == 0) break;
      node = stacks.Nodes[node].Parent - 1;
    }
    // Still unplaced here means that the climb ended at an outermost frame, whose place is under
    // the root.
    uint32_t at = treeOf[node] == kNotPlaced ? 0 : treeOf[node];
    // Goes from the caller down, since each node needs its parent's place first.
    for (auto n = unplaced.rbegin(); n != unplaced.rend(); ++n) {
      at = childOf(at, nameOfFrame[stacks.Nodes[*n].Frame]);
      treeOf[*n] = at;
    }
    // The marker's place is not kept in treeOf, because the same stack node may also have running
    // samples.
    if (counted.Waiting) at = childOf(at, waitingName);
    tree.nodes_[at].Self += counted.Samples;
    for (uint32_t up = at;; up = tree.nodes_[up].Parent) {
      tree.nodes_[up].Total += counted.Samples;
      // Tested after adding, so that the root gets its share; being its own parent, it would
      // otherwise repeat forever.
      if (up == 0) break;
    }
  }
  tree.SortChildren();
  return tree;
}

TCallTree TCallTree::BuildInverted(const TCallStacks& stacks, const TStackFilter& filter) {
  TBuilder builder;
  const std::vector<std::string> names = FrameNames(stacks, filter.Lines);
  std::vector<uint32_t> leafFirst;
  std::vector<const std::string*> path;
  for (const TCountedStack& counted : CountedStacks(stacks, filter)) {
    StackNames(stacks, counted, names, leafFirst, path);
    // The leaf now comes first, so the top level shows where samples were taken and the levels
    // below show the callers. Waiting samples gather under the marker, which was last and is now
    // first.
    std::reverse(path.begin(), path.end());
    builder.Add(path, counted.Samples);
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
  for (const TCountedStack& counted : CountedStacks(stacks, filter)) {
    StackNames(stacks, counted, names, leafFirst, rootFirst);
    key.clear();
    for (const std::string* name : rootFirst) {
      if (!key.empty()) key += ';';
      // The format's separators cannot appear inside a frame's name.
      for (char c : *name) key += c == ';' || c == '\n' || c == '\r' ? '_' : c;
    }
    // Stacks that differ only in addresses can give the same text; their counts are added up in
    // one line, placed where the text first appeared.
    auto [at, made] = lineOf.try_emplace(key, lines.size());
    if (made) {
      lines.push_back(key);
      counts.push_back(0);
    }
    counts[at->second] += counted.Samples;
  }
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + " " + std::to_string(counts[i]) + "\n";
  return text;
}

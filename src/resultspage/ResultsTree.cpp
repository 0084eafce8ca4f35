/*
 * Builds the results tree one level at a time from views of the profiling data. SetFilter chooses
 * a fill by depth; the fill asks the data for a list, AddNodes moves its entities into sorted
 * nodes, and FillTop replaces the top level and sums its samples for the local ratios. Deeper
 * levels appear when Expand uses up a node's placeholder, with that node narrowing the query.
 * Refilling the top destroys the old nodes, so pointers to them must not be kept across it.
 */
#include "resultspage/ResultsTree.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/Ratios.h"

TResultsNode::TResultsNode(std::unique_ptr<TPrfBaseInfo> entity, TEntityKind kind, TResultsNode* parent, bool placeholder)
    : entity_(std::move(entity)),
      parent_(parent),
      kind_(kind),
      depth_(static_cast<uint8_t>(parent ? parent->depth_ + 1 : 0)),
      placeholder_(placeholder) {}

TResultsTree::TResultsTree(const TProfilingData& data) : data_(data) {}

void TResultsTree::SetFilter(std::string_view text) {
  // Stored before the switch because the fills for the top level read filter_.
  filter_ = SameText(text, "All") ? std::string() : std::string(text);
  switch (depth_) {
    case TResultsDepth::Unfiltered:
      FillModules();
      break;
    case TResultsDepth::Modules:
      FillUnits(nullptr);
      break;
    case TResultsDepth::Units:
      FillProcedures(nullptr);
      break;
    case TResultsDepth::Procedures:
      FillLines(nullptr);
      break;
    case TResultsDepth::Lines:
      // No top level is defined for it: the filter box offers "All" alone.
      break;
  }
}

void TResultsTree::Clear() {
  top_.clear();
  rootTotal_ = 0;
}

void TResultsTree::FillModules() {
  // This list must be complete before FillTop runs, since Expandable reads it while the module
  // nodes are made.
  modulesWithUnits_.clear();
  {
    std::unordered_set<std::string_view> seen;
    for (const auto& info : data_.ProfilingInfo) {
      const TAddrLocationInfo& at = info->LocationInfo;
      if (at.Unit != kUnknownName && seen.insert(at.Module).second) modulesWithUnits_.push_back(at.Module);
    }
  }
  TPrfInfoList list;
  data_.ModulesView(list);
  FillTop(list, TEntityKind::Module);
}

// With a node, its children are filled and rootTotal_ stays; without one, filter_ applies and the
// whole top level is replaced.
void TResultsTree::FillUnits(TResultsNode* node) {
  TPrfInfoList list;
  if (node) {
    data_.UnitsView(list, node->Caption());
    AddNodes(list, TEntityKind::Unit, node, node->children_);
  } else {
    data_.UnitsView(list, filter_.empty() ? kNoFilter : TNameFilter(filter_));
    FillTop(list, TEntityKind::Unit);
  }
}

void TResultsTree::FillProcedures(TResultsNode* node) {
  TPrfInfoList list;
  if (node) {
    // A unit's caption does not say which module it belongs to, so the module scope of its entity
    // goes along.
    data_.ProceduresView(list, ModuleScope(node->Entity()), node->Caption());
    AddNodes(list, TEntityKind::Procedure, node, node->children_);
  } else {
    data_.ProceduresView(list, kNoFilter, filter_.empty() ? kNoFilter : TNameFilter(filter_));
    FillTop(list, TEntityKind::Procedure);
  }
}

void TResultsTree::FillLines(TResultsNode* node) {
  TPrfInfoList list;
  if (node) {
    // The cast holds because Expand comes here only for nodes of kind Procedure, which are made
    // from ProceduresView.
    const auto& proc = static_cast<const TPrfProcInfo&>(node->Entity());
    data_.LinesView(list, ModuleScope(proc), proc.UnitName, proc.Name);
    AddNodes(list, TEntityKind::Line, node, node->children_);
    return;
  }
  if (filter_.empty()) {
    data_.LinesView(list, kNoFilter, kNoFilter, kNoFilter);
  } else {
    TProcedureFilter named = SplitProcedureFilter(data_, filter_);
    // A filter without a dot names no procedure, so the lines of the whole unit are listed.
    data_.LinesView(list, kNoFilter, named.Unit, named.Procedure ? TNameFilter(*named.Procedure) : kNoFilter);
  }
  // Without their procedure above them, lines name it: "TForm1.Button1Click (Line 12)".
  for (const auto& item : list) {
    // Renaming has to precede FillTop, which takes the entities out of the list and may sort by
    // these captions.
    auto* line = static_cast<TPrfLineInfo*>(item.Info.get());
    line->Name = line->ProcName + " (" + line->Name + ")";
  }
  FillTop(list, TEntityKind::Line);
}

void TResultsTree::FillTop(TPrfInfoList& list, TEntityKind kind) {
  // AddNodes appends and the loop below adds up, so both the old nodes and the old total must go
  // first.
  Clear();
  AddNodes(list, kind, nullptr, top_);
  for (const auto& node : top_) rootTotal_ += node->Tag();
}

void TResultsTree::AddNodes(TPrfInfoList& list, TEntityKind kind, TResultsNode* parent, TResultsNodes& into) {
  into.reserve(into.size() + static_cast<size_t>(list.Count()));
  for (int i = 0; i < list.Count(); ++i) {
    // Entities are taken by a rising index while Count is read again each round, so Extract must
    // leave the other positions unchanged.
    std::unique_ptr<TPrfBaseInfo> entity = list.Extract(i);
    // Units and procedures are taken to be expandable without asking the data; if the view then
    // proves empty, Expand leaves neither placeholder nor children and the button goes.
    bool placeholder = kind == TEntityKind::Module ? Expandable(*entity) : kind != TEntityKind::Line;
    into.push_back(std::make_unique<TResultsNode>(std::move(entity), kind, parent, placeholder));
  }
  SortLevel(into);
}

bool TResultsTree::Expandable(const TPrfBaseInfo& module) const {
  // The executable is expandable even without units: its "???" unit still lists them.
  if (ExtractFileExt(module.Name) == ".exe") return true;
  return std::find(modulesWithUnits_.begin(), modulesWithUnits_.end(), module.Name) != modulesWithUnits_.end();
}

bool TResultsTree::Expand(TResultsNode& node) {
  if (!node.placeholder_) return false;
  // Cleared whatever the fill finds, so a node is queried once and a second call returns false.
  node.placeholder_ = false;
  node.children_.clear();
  switch (node.kind_) {
    case TEntityKind::Module:
      FillUnits(&node);
      break;
    case TEntityKind::Unit:
      FillProcedures(&node);
      break;
    case TEntityKind::Procedure:
      FillLines(&node);
      break;
    case TEntityKind::Line:
      break;
  }
  return true;
}

TSortDirection TResultsTree::DefaultDirection(int column) {
  return column == kEntityColumn ? TSortDirection::Ascending : TSortDirection::Descending;
}

void TResultsTree::Sort(TColumnSort sort) {
  sort_ = sort;
  SortAll(top_);
}

void TResultsTree::SortAll(TResultsNodes& nodes) const {
  SortLevel(nodes);
  // Unfilled nodes have no children, so the recursion ends there without loading anything.
  for (const auto& node : nodes) SortAll(node->children_);
}

void TResultsTree::SortLevel(TResultsNodes& nodes) const {
  bool descending = sort_.Direction == TSortDirection::Descending;
  // Stable, so that equal keys keep the views' order by name.
  if (sort_.Column == kEntityColumn)
    std::stable_sort(nodes.begin(), nodes.end(), [descending](const auto& a, const auto& b) {
      // Descending swaps the operands instead of negating the result, so equal captions still
      // count as equal and keep their order.
      return (descending ? CompareText(b->Caption(), a->Caption()) : CompareText(a->Caption(), b->Caption())) < 0;
    });
  else
    std::stable_sort(nodes.begin(), nodes.end(), [descending](const auto& a, const auto& b) {
      // Serves the ratio columns too: nodes of one level share the same divisor, so ordering by
      // samples orders them by ratio.
      return descending ? b->Tag() < a->Tag() : a->Tag() < b->Tag();
    });
}

std::optional<float> TResultsTree::Ratio(const TResultsNode& node, int column) const {
  // The divisor changes with the level: 50 samples under a parent of 200 are 25 percent, while a
  // top-level node is measured against the nodes now shown beside it.
  if (column == kLocalRatioColumn) return LocalRatio(node.Tag(), node.Parent() ? node.Parent()->Tag() : rootTotal_);
  if (column == kGlobalRatioColumn) return GlobalRatio(node.Tag(), data_.TotalProfilingSamples);
  return std::nullopt;
}

std::string TResultsTree::Text(const TResultsNode& node, int column) const {
  switch (column) {
    case kEntityColumn:
      return node.Caption();
    case kSamplesColumn:
      return std::to_string(node.Tag());
    case kLocalRatioColumn:
    case kGlobalRatioColumn:
      return RatioText(Ratio(node, column));
    default:
      return {};
  }
}

TProcedureFilter SplitProcedureFilter(const TProfilingData& data, std::string_view text) {
  size_t firstDot = text.find('.');
  if (firstDot == std::string_view::npos) return {std::string(text), std::nullopt};
  size_t split = std::string_view::npos;
  for (const auto& info : data.ProfilingInfo) {
    const TAddrLocationInfo& at = info->LocationInfo;
    size_t dot = at.Unit.size();
    // For "System.Classes.TList.Add", the unit "System.Classes" (14) and procedure "TList.Add" (9)
    // fit, as 14 + 1 + 9 is the text's 24. The length test comes before text[dot] and keeps that
    // index in range. Letter case matters here, unlike for "All".
    if (dot < split && dot + 1 + at.Proc.size() == text.size() && text[dot] == '.' && text.starts_with(at.Unit) &&
        text.ends_with(at.Proc)) {
      split = dot;
      // No match can split earlier than the first dot, so the remaining entries need no look.
      if (split == firstDot) break;
    }
  }
  if (split == std::string_view::npos) split = firstDot;
  return {std::string(text.substr(0, split)), std::string(text.substr(split + 1))};
}

std::vector<std::string> FilterItems(const TProfilingData& data, TResultsDepth depth) {
  std::vector<std::string> names;
  switch (depth) {
    case TResultsDepth::Unfiltered:
    case TResultsDepth::Lines:
      return {"All"};
    case TResultsDepth::Modules:
      data.ModuleNames(names);
      // Returns ahead of the insert below, so no "All" is put before the module names.
      return names;
    case TResultsDepth::Units:
      data.UnitNames(names);
      break;
    case TResultsDepth::Procedures:
      data.ProcedureNames(names);
      break;
  }
  names.insert(names.begin(), "All");
  return names;
}

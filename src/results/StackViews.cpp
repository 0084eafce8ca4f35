/*
 * Turns recorded call stacks into views of who called a procedure and which code the samples are
 * charged to. NameIds first gives equal frame names one number, so that the views count by number
 * and turn back to text in SortedCounts. FindStackProcedure finds the full names that fit a user's
 * text, and Butterfly expects such a full name. Butterfly and ChargeOwnCode walk the samples the
 * filter counts, with each stack read leaf first. ChargeOwnCode asks TOwnCodeRule about each
 * frame, and the rule relies on WildcardMatch or IsRuntimeLibraryUnit.
 */
#include "results/StackViews.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "foundation/StrUtils.h"

namespace {

// A name can be missing in three ways: empty, the unknown marker, or the "n/a" of a location that
// was never resolved.
bool Known(const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; }

// Each frame's name as a number, equal names one number; kWaitingFrame is the last number.
struct TNameIds {
  std::vector<std::string> Names;
  // Runs parallel to stacks.Frames: the frame's index gives an index into Names.
  std::vector<uint32_t> OfFrame;
  uint32_t Waiting = 0;
};

// With lines false, frames that differ only by line share a name and so a number. Frames named A,
// B, A give Names {A, B, kWaitingFrame}, OfFrame {0, 1, 0} and Waiting 2.
TNameIds NameIds(const TCallStacks& stacks, bool lines) {
  TNameIds ids;
  std::unordered_map<std::string, uint32_t> idOf;
  ids.OfFrame.reserve(stacks.Frames.size());
  for (const TCallStacks::TFrame& frame : stacks.Frames) {
    // The number offered is the next free index of Names. try_emplace drops it when the name is
    // already there, which keeps the numbers dense.
    auto [at, made] = idOf.try_emplace(StackFrameName(frame, lines), static_cast<uint32_t>(ids.Names.size()));
    if (made) ids.Names.push_back(at->first);
    ids.OfFrame.push_back(at->second);
  }
  // Added without going through idOf, so this number belongs to no frame, even to one whose name
  // has the same text.
  ids.Waiting = static_cast<uint32_t>(ids.Names.size());
  ids.Names.push_back(kWaitingFrame);
  return ids;
}

bool Waiting(const TCallStacks::TSample& sample) { return (sample.Flags & TCallStacks::kWaiting) != 0; }

template <typename T>
void SortBySamples(std::vector<T>& list) {
  // Ties go by name because the counts come from an unordered map, whose order is unspecified.
  std::sort(list.begin(), list.end(), [](const T& a, const T& b) {
    return a.Samples != b.Samples ? a.Samples > b.Samples : a.Name < b.Name;
  });
}

template <typename T>
std::vector<T> SortedCounts(const std::unordered_map<uint32_t, int64_t>& counts, const TNameIds& ids) {
  std::vector<T> list;
  // T is filled by position, so it has to declare the name first and the sample count second.
  for (auto [id, samples] : counts) list.push_back({ids.Names[id], samples});
  SortBySamples(list);
  return list;
}

void AddOnce(std::vector<uint32_t>& seen, uint32_t id) {
  if (std::find(seen.begin(), seen.end(), id) == seen.end()) seen.push_back(id);
}

// Undotted units of the run-time library, the VCL and the database and XML libraries as
// Delphi 7 to XE ship them, with a few of Delphi 2009 to XE (Character, Generics.*, IOUtils,
// Rtti). The dotted names of later Delphi go by their namespace.
constexpr std::array kRuntimeUnits = {
    "ActiveX", "ActnCtrls", "ActnList", "ActnMan", "ADODB", "AnsiStrings", "AppEvnts", "AxCtrls", "Buttons",
    "Character", "CheckLst", "Classes", "Clipbrd", "ComCtrls", "CommCtrl", "CommDlg", "ComObj", "ComServ",
    "Consts", "Contnrs", "Controls", "ConvUtils", "DateUtils", "DB", "DBClient", "DBCommon", "DBConsts",
    "DBCtrls", "DBGrids", "DBTables", "Diagnostics", "Dialogs", "ExtActns", "ExtCtrls", "ExtDlgs", "FileCtrl",
    "FMTBcd", "Forms", "Generics.Collections", "Generics.Defaults", "Graphics", "Grids", "HelpIntfs", "ImgList",
    "Imm", "IniFiles", "IOUtils", "Jpeg", "Mask", "Masks", "MaskUtils", "Math", "Menus", "Messages", "MidasLib",
    "MMSystem", "msxmldom", "MultiMon", "Nb30", "ObjAuto", "OleCtrls", "OleServer", "Printers", "Provider",
    "Registry", "RegularExpressions", "RTLConsts", "Rtti", "ScktComp", "ShellAPI", "ShlObj", "Spin", "SqlExpr",
    "StdActns", "StdCtrls", "StrUtils", "SyncObjs", "SysConst", "SysInit", "System", "SysUtils", "Tabs",
    "Themes", "TimeSpan", "ToolWin", "Types", "TypInfo", "UxTheme", "Variants", "VarUtils", "WideStrings",
    "WideStrUtils", "Windows", "WinInet", "WinSock", "WinSpool", "XMLDoc", "xmldom", "XMLIntf", "ZLib",
};
// Compared with the part of a unit name before its first dot only. "Generics.Collections" is
// therefore listed whole among the units above, as "Generics" is no namespace here.
constexpr std::array kRuntimeNamespaces = {"System", "SysInit", "Vcl",  "Winapi", "Data", "Datasnap",
                                           "FMX",    "Xml",     "Soap", "Web",    "REST"};

}  // namespace

// One pass sorts each distinct name into one of three groups, judged by the first frame that bears
// it. Full names win over bare procedure names, and similar names are returned only when both of
// those groups are empty.
TProcedureLookup FindStackProcedure(const TCallStacks& stacks, std::string_view text) {
  std::vector<std::string> byName, byProc, similar;
  // An empty text would be found inside any name, so the search for similar names below is skipped
  // for it.
  const std::string lower = LowerCase(text);
  std::vector<bool> seen;
  const TNameIds ids = NameIds(stacks, false);
  seen.resize(ids.Names.size());
  for (size_t i = 0; i < stacks.Frames.size(); ++i) {
    const std::string& name = ids.Names[ids.OfFrame[i]];
    if (seen[ids.OfFrame[i]]) continue;
    seen[ids.OfFrame[i]] = true;
    if (SameText(name, text))
      byName.push_back(name);
    else if (const TAddrLocationInfo& at = stacks.Frames[i].Location;
             Known(at.Unit) && SameText(ProcedureWithoutUnit(at.Unit, at.Proc), text))
      byProc.push_back(name);
    else if (!lower.empty() && LowerCase(name).find(lower) != std::string::npos)
      similar.push_back(name);
  }
  TProcedureLookup found;
  found.Matches = !byName.empty() ? std::move(byName) : std::move(byProc);
  std::sort(found.Matches.begin(), found.Matches.end());
  if (found.Matches.empty()) {
    found.Similar = std::move(similar);
    std::sort(found.Similar.begin(), found.Similar.end());
  }
  return found;
}

TButterfly Butterfly(const TCallStacks& stacks, const TStackFilter& filter, std::string_view name) {
  TButterfly view;
  view.Name = name;
  const TNameIds ids = NameIds(stacks, false);
  // The search stops before the last name, so the waiting entry cannot be picked as the procedure.
  // When nothing is found, the iterator stands on that entry and self equals ids.Waiting.
  const auto target = std::find(ids.Names.begin(), ids.Names.end() - 1, name);
  const uint32_t self = static_cast<uint32_t>(target - ids.Names.begin());  // Waiting when none
  std::unordered_map<uint32_t, int64_t> callers, callees;
  std::vector<uint32_t> leafFirst, path, sampleCallers, sampleCallees;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!Counted(filter, sample)) continue;
    ++view.All;
    stacks.StackOf(sample.Node, leafFirst);
    path.clear();
    // The waiting entry becomes the leaf, so a waiting sample adds to the Total of its innermost
    // procedure but not to its Self.
    if (Waiting(sample)) path.push_back(ids.Waiting);
    for (uint32_t frame : leafFirst) path.push_back(ids.OfFrame[frame]);
    // path is leaf first here: a caller follows its callee.
    bool found = false;
    sampleCallers.clear();
    sampleCallees.clear();
    for (size_t i = 0; i < path.size(); ++i) {
      // Without the second test, an unknown name would match the waiting entry at the front of
      // waiting samples.
      if (path[i] != self || self == ids.Waiting) continue;
      found = true;
      // For the leaf-first path C, P, P, M with P as the procedure, the inner pair is passed over,
      // leaving M as caller and C as callee.
      if (i + 1 < path.size() && path[i + 1] != self) AddOnce(sampleCallers, path[i + 1]);
      if (i > 0 && path[i - 1] != self) AddOnce(sampleCallees, path[i - 1]);
    }
    if (!found) continue;
    ++view.Total;
    if (path.front() == self) ++view.Self;
    // One sample can add to several callers, so their counts may sum to more than Total.
    for (uint32_t id : sampleCallers) ++callers[id];
    for (uint32_t id : sampleCallees) ++callees[id];
  }
  view.Callers = SortedCounts<TButterfly::TLink>(callers, ids);
  view.Callees = SortedCounts<TButterfly::TLink>(callees, ids);
  return view;
}

bool IsRuntimeLibraryUnit(std::string_view unit) {
  for (const char* known : kRuntimeUnits)
    if (SameText(unit, known)) return true;
  // "Vcl.Forms" is judged by "Vcl", while "MyApp.System" is judged by "MyApp" and is not a
  // run-time unit.
  const size_t dot = unit.find('.');
  if (dot == std::string_view::npos) return false;
  for (const char* space : kRuntimeNamespaces)
    if (SameText(unit.substr(0, dot), space)) return true;
  return false;
}

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Greedy with one point of return: the last "*" seen takes one more character on a mismatch.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing: matching goes on at the same character of the text,
      // which resume remembers.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // With "a*bc" and "abbc", the first "b" fits but the second is not "c". The star then takes
      // the first "b", and "bc" is matched from index 2.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the text is used up, only stars may be left in the pattern, since they can stand for
  // nothing.
  return p == pattern.size();
}

bool TOwnCodeRule::IsOwn(const TCallStacks::TFrame& frame) const {
  const TAddrLocationInfo& at = frame.Location;
  // Comes before the patterns, so even "*" does not claim a frame without a unit.
  if (!Known(at.Unit)) return false;
  // Found source outweighs the library list: a program's own unit called "Types" counts as own
  // when SourceFound reports it.
  if (Patterns.empty()) return (SourceFound && SourceFound(frame)) || !IsRuntimeLibraryUnit(at.Unit);
  // Without a known procedure only the unit is compared, so "Main.*" does not match such a frame
  // but "Main*" does.
  const std::string qualified = Known(at.Proc) ? at.Unit + "." + at.Proc : at.Unit;
  for (const std::string& pattern : Patterns)
    if (WildcardMatch(pattern, at.Unit) || WildcardMatch(pattern, qualified)) return true;
  return false;
}

// Each counted sample adds exactly one charge, so the charges sum to All. Names follow
// filter.Lines, while ownership is decided per frame.
TOwnCodeCharges ChargeOwnCode(const TCallStacks& stacks, const TStackFilter& filter, const TOwnCodeRule& rule) {
  TOwnCodeCharges view;
  const TNameIds ids = NameIds(stacks, filter.Lines);
  // Indexed by frame number and worked out once, so that the rule, with its patterns or source
  // lookup, does not run again for each sample.
  std::vector<bool> own;
  own.reserve(stacks.Frames.size());
  for (const TCallStacks::TFrame& frame : stacks.Frames) own.push_back(rule.IsOwn(frame));
  std::unordered_map<uint32_t, int64_t> charges;
  TCallTree::TBuilder tree;
  std::vector<uint32_t> leafFirst;
  // Points into ids.Names, which no longer changes, so the pointers stay valid throughout.
  std::vector<const std::string*> path;
  for (const TCallStacks::TSample& sample : stacks.Samples) {
    if (!Counted(filter, sample)) continue;
    ++view.All;
    stacks.StackOf(sample.Node, leafFirst);
    const auto charged = std::find_if(leafFirst.begin(), leafFirst.end(), [&](uint32_t frame) { return own[frame]; });
    // From the outermost caller down to the charged frame, or to the leaf.
    const auto last = charged != leafFirst.end() ? charged : leafFirst.begin();
    path.clear();
    // A reverse iterator's base is one past the element it yields, so the frame at last is still
    // included. For the leaf-first stack L, O, M with O own, the path is M, O.
    for (auto frame = leafFirst.rbegin(); frame.base() != last; ++frame)
      path.push_back(&ids.Names[ids.OfFrame[*frame]]);
    if (charged != leafFirst.end()) {
      ++charges[ids.OfFrame[*charged]];
    } else if (Waiting(sample)) {
      // Reached only when no frame is own; a waiting sample with an own frame is charged to that
      // frame and gets no waiting node.
      path.push_back(&ids.Names[ids.Waiting]);
      ++charges[ids.Waiting];
    } else {
      ++charges[ids.OfFrame[leafFirst.front()]];
    }
    tree.Add(path);
  }
  view.Charges = SortedCounts<TOwnCodeCharges::TCharge>(charges, ids);
  view.Tree = tree.Finish();
  return view;
}

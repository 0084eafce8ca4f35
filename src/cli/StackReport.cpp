/*
 * Prints call stacks as a tree, an inverted tree, one procedure's callers and callees, or charges
 * to own code. Each view first makes sure there are stacks, then turns the options into a filter,
 * has the results code compute the view, and writes it as tab-separated text. Both checks raise
 * before the first line is printed, so a failed call leaves no partial table. The minimum share is
 * applied here while printing, so the totals still include what is left out.
 */
#include "cli/StackReport.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "project/SearchPaths.h"

namespace {

void NeedStacks(const TCallStacks& stacks) {
  if (stacks.Empty()) throw Exception("These results hold no call stacks: profile without --no-stacks to record them");
}

// A share of nothing is 0.0 rather than a division by zero. 3 of 8 gives 37.5.
double Percent(int64_t part, int64_t whole) {
  return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Depth first, children by their share, each under its caller.
void PrintTree(const TCallTree& tree, double minPercent, bool withSelf) {
  std::printf(withSelf ? "Total\tSelf\tTotal %%\tProcedure\n" : "Total\tTotal %%\tProcedure\n");
  const int64_t all = tree.Root().Total;
  // With no samples after filtering, only the header is printed.
  if (all == 0) return;
  // Pairs of node index and depth still to be printed, used as a stack in place of recursion, so
  // deep call stacks cannot exhaust the program's own. Node 0 is the root.
  std::vector<std::pair<uint32_t, int>> pending{{0, 0}};
  while (!pending.empty()) {
    auto [index, depth] = pending.back();
    pending.pop_back();
    const TCallTree::TNode& node = tree.Nodes()[index];
    const double percent = Percent(node.Total, all);
    // Skipping a node skips its whole subtree, since its children are pushed only further down.
    // With 1000 samples and a minimum of 0.5, a node with 4 (0.4%) goes and one with 5 stays. The
    // root is exempt.
    if (index != 0 && percent < minPercent) continue;
    std::printf("%lld\t", static_cast<long long>(node.Total));
    if (withSelf) std::printf("%lld\t", static_cast<long long>(node.Self));
    std::printf("%.1f%%\t%s%s\n", percent, std::string(2 * static_cast<size_t>(depth), ' ').c_str(), node.Name.c_str());
    // Pushed last to first, because the last one pushed is taken first: the children then come out
    // in their stored order, each followed by its own subtree.
    for (auto child = node.Children.rbegin(); child != node.Children.rend(); ++child) pending.push_back({*child, depth + 1});
  }
}

void PrintRow(const char* role, int64_t samples, int64_t whole, const std::string& name) {
  std::printf("%s\t%lld\t%.1f%%\t%s\n", role, static_cast<long long>(samples), Percent(samples, whole), name.c_str());
}

// Up to ten names, then how many more there are.
std::string FewNames(const std::vector<std::string>& names) {
  constexpr size_t kListed = 10;
  std::string text;
  for (size_t i = 0; i < names.size() && i < kListed; ++i) text += (i == 0 ? "" : ", ") + names[i];
  // For 12 names the text ends in " and 2 more".
  if (names.size() > kListed) text += Format(" and %llu more", static_cast<unsigned long long>(names.size() - kListed));
  return text;
}

}  // namespace

TStackFilter StackFilterOf(const TCallStacks& stacks, const TStackReportOptions& options) {
  TStackFilter filter;
  filter.RunningOnly = options.runningOnly;
  if (options.thread.empty()) return filter;
  std::string known;
  // An id must match as decimal text, a name in any letter case, and the first thread that fits
  // wins. The threads passed over are collected in known, which is complete by the time the error
  // needs it.
  for (size_t i = 0; i < stacks.Threads.size(); ++i) {
    const TCallStacks::TThread& thread = stacks.Threads[i];
    if (options.thread == std::to_string(thread.Id) || SameText(options.thread, thread.Name)) {
      // The filter takes the thread's position in the list, not its id.
      filter.Thread = static_cast<uint16_t>(i);
      return filter;
    }
    known += Format("%s%u", known.empty() ? "" : ", ", thread.Id);
    if (!thread.Name.empty()) known += " \"" + thread.Name + "\"";
  }
  throw Exception("No thread \"" + options.thread + "\" in these results; they hold " +
                  (known.empty() ? std::string("none") : known));
}

void PrintCallTree(const TCallStacks& stacks, const TStackReportOptions& options) {
  NeedStacks(stacks);
  PrintTree(TCallTree::Build(stacks, StackFilterOf(stacks, options)), options.minPercent, true);
}

void PrintInvertedTree(const TCallStacks& stacks, const TStackReportOptions& options) {
  NeedStacks(stacks);
  PrintTree(TCallTree::BuildInverted(stacks, StackFilterOf(stacks, options)), options.minPercent, false);
}

void PrintButterfly(const TCallStacks& stacks, const TStackReportOptions& options, const std::string& name) {
  NeedStacks(stacks);
  // Made before the name is looked up, so an unknown thread is reported first.
  const TStackFilter filter = StackFilterOf(stacks, options);
  // The lookup sees the stacks without the filter, so a procedure may be found that has no samples
  // in the chosen thread. Its shares then print as 0.0%.
  TProcedureLookup found = FindStackProcedure(stacks, name);
  if (found.Matches.size() > 1)
    throw Exception(Format("\"%s\" names %llu procedures: ", name.c_str(), static_cast<unsigned long long>(found.Matches.size())) +
                    FewNames(found.Matches) + "; give one as Unit.Procedure");
  if (found.Matches.empty())
    throw Exception("No procedure \"" + name + "\" in these call stacks" +
                    (found.Similar.empty() ? std::string() : "; similar: " + FewNames(found.Similar)));
  const TButterfly view = Butterfly(stacks, filter, found.Matches.front());
  std::printf("Role\tSamples\tShare\tProcedure\n");
  // The two rows have different wholes. With 200 samples in all, 50 through the procedure and 10
  // in it, they show 25.0% and 20.0%. Neither is subject to the minimum share.
  PrintRow("procedure", view.Total, view.All, view.Name);
  PrintRow("self", view.Self, view.Total, view.Name);
  for (auto [role, links] : {std::pair{"caller", &view.Callers}, std::pair{"callee", &view.Callees}})
    for (const TButterfly::TLink& link : *links)
      if (Percent(link.Samples, view.Total) >= options.minPercent) PrintRow(role, link.Samples, view.Total, link.Name);
}

TOwnCodeRule ConsoleOwnCodeRule(const std::vector<std::string>& patterns,
                                const std::vector<std::string>& sourceFolders) {
  TOwnCodeRule rule;
  rule.Patterns = patterns;
  // SourceFound stays unset here: patterns replace the search for sources, and without folders
  // there is nothing to search.
  if (!patterns.empty() || sourceFolders.empty()) return rule;
  // Folders are walked at the first source looked for, each source looked for once.
  auto folders = std::make_shared<std::vector<std::string>>();
  // Answers by lower-case file name. The folder list and this map are held by shared pointers so
  // that copies of the rule's function use the same cache.
  auto found = std::make_shared<std::unordered_map<std::string, bool>>();
  rule.SourceFound = [sourceFolders, folders, found](const TCallStacks::TFrame& frame) {
    // Debug information names the folders of the machine that compiled the program.
    const std::string name = ExtractFileName(frame.Location.Source);
    // Frames without a known source have no file to look for, so they are answered before the
    // cache or the folders are touched.
    if (name.empty() || name == kUnknownName || name == "n/a") return false;
    // One call both looks up and reserves the entry. If it was there already, its stored answer is
    // returned; otherwise it holds false until the search below sets it.
    auto [at, made] = found->try_emplace(LowerCase(name), false);
    if (!made) return at->second;
    if (folders->empty())
      for (const std::string& folder : sourceFolders) AppendDirectoryTree(folder, *folders);
    at->second = !FindNamedSourceFile(name, *folders).empty();
    return at->second;
  };
  return rule;
}

void PrintOwnCode(const TCallStacks& stacks, const TStackReportOptions& options, const TOwnCodeRule& rule, bool tree) {
  NeedStacks(stacks);
  const TOwnCodeCharges view = ChargeOwnCode(stacks, StackFilterOf(stacks, options), rule);
  // The cut tree goes through the same printer as the full call tree, so its columns and minimum
  // share work alike.
  if (tree) return PrintTree(view.Tree, options.minPercent, true);
  std::printf("Charged\tCharged %%\tProcedure\n");
  if (view.All == 0) return;
  // The shares below are of this total, so it is 100% by definition, and the early return above
  // keeps that true.
  std::printf("%lld\t100.0%%\t(all)\n", static_cast<long long>(view.All));
  for (const TOwnCodeCharges::TCharge& charge : view.Charges)
    if (Percent(charge.Samples, view.All) >= options.minPercent)
      std::printf("%lld\t%.1f%%\t%s\n", static_cast<long long>(charge.Samples), Percent(charge.Samples, view.All),
                  charge.Name.c_str());
}

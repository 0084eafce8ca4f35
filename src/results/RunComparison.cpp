/*
 * Compares two runs row by row and writes the outcome as JSON. CompareRuns tallies each run's
 * samples under the names ComparisonRowName gives, joins the two tallies by name and has
 * TwoProportionPValue test each row. HolmRejections then judges all the p-values together, and
 * only after that are the rows sorted for display. ProgramModuleName stands apart: it reads a
 * single run's results.
 */
#include "results/RunComparison.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <unordered_set>

#include "foundation/Exceptions.h"
#include "foundation/FileSystem.h"
#include "foundation/StrUtils.h"
#include "results/CallTree.h"
#include "results/ProfilingData.h"
#include "results/StackExportsSupport.h"

namespace {

bool Known(const std::string& name) { return !name.empty() && name != kUnknownName && name != "n/a"; }

struct TCounts {
  std::map<std::string, int64_t> Samples;
  int64_t Total = 0;
};

TCounts OwnCounts(const TProfilingData& run, TCompareDepth depth) {
  TCounts counts;
  for (int i = 0; i < run.InfoCount(); ++i) {
    const TProfilingInfo* info = run.Infos(i);
    // Added up rather than assigned, because several entries can share a row: at Units depth all
    // procedures of a unit do.
    if (info->HitCount > 0) counts.Samples[ComparisonRowName(info->LocationInfo, depth)] += info->HitCount;
  }
  counts.Total = run.TotalProfilingSamples;
  return counts;
}

// Each sample counts once for every distinct row on its stack, so recursion does not count
// a procedure twice.
TCounts InclusiveCounts(const TCallStacks& stacks, TCompareDepth depth) {
  // Each frame's name is built once here and then looked up by frame index, as one frame can occur
  // in many stacks.
  std::vector<std::string> frameRows;
  frameRows.reserve(stacks.Frames.size());
  for (const TCallStacks::TFrame& frame : stacks.Frames) frameRows.push_back(ComparisonRowName(frame.Location, depth));
  // Samples with the same node share one stack, so counting them per node first lets each distinct
  // stack be walked once.
  std::map<uint32_t, int64_t> samplesOfNode;
  for (const TCallStacks::TSample& sample : stacks.Samples) ++samplesOfNode[sample.Node];
  TCounts counts;
  std::vector<uint32_t> leafFirst;
  std::unordered_set<std::string> seen;
  for (const auto& [node, samples] : samplesOfNode) {
    stacks.StackOf(node, leafFirst);
    seen.clear();
    // Every distinct row on the stack gets the full count, so inclusive shares can add up to more
    // than 100 %: 10 samples on a stack with rows A and B give 10 to each.
    for (uint32_t frame : leafFirst)
      if (seen.insert(frameRows[frame]).second) counts.Samples[frameRows[frame]] += samples;
  }
  counts.Total = static_cast<int64_t>(stacks.Samples.size());
  return counts;
}

double Share(int64_t samples, int64_t total) { return total > 0 ? 100.0 * static_cast<double>(samples) / static_cast<double>(total) : 0; }

std::string Number(double value) {
  char text[32];
  // Six significant digits: 12.3456789 becomes 12.3457, and a tiny p-value takes the exponent
  // form, such as 1.5e-07, which JSON accepts.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

const char* PresenceName(TComparisonRow::TPresence presence) {
  switch (presence) {
    case TComparisonRow::TPresence::New: return "new";
    case TComparisonRow::TPresence::Gone: return "gone";
    default: return "both";
  }
}

}  // namespace

std::string ComparisonRowName(const TAddrLocationInfo& at, TCompareDepth depth) {
  // Without a known unit the procedure is ignored, so all such code of a module falls into one
  // row.
  if (!Known(at.Unit)) return Known(at.Module) ? at.Module : std::string(kUnknownName);
  if (depth == TCompareDepth::Units || !Known(at.Proc)) return at.Unit;
  // JDBG names keep their unit's prefix: named once, as the stack views name them.
  std::string name = QualifiedProcedureName(at.Unit, at.Proc);
  // A location without a positive line number stays in its procedure's plain row, even at Lines
  // depth.
  if (depth == TCompareDepth::Lines && at.Line > 0) name += " line " + std::to_string(at.Line);
  return name;
}

// For 100 of 1000 against 150 of 1000 with no allowance, the pooled share is 0.125. With
// dispersion 0 the variance is 0.00021875, z is about 3.38 and the result about 0.0007. With
// dispersion 0.003 the variance is 0.000875, z about 1.69 and the result about 0.09, so the same
// counts no longer stand out.
double TwoProportionPValue(int64_t x1, int64_t n1, int64_t x2, int64_t n2, double allowance, double dispersion) {
  if (n1 <= 0 || n2 <= 0) return 1;
  const double p1 = static_cast<double>(x1) / static_cast<double>(n1);
  const double p2 = static_cast<double>(x2) / static_cast<double>(n2);
  const double pooled = static_cast<double>(x1 + x2) / static_cast<double>(n1 + n2);
  // Each run's own share varies around the program's with variance dispersion * p(1 - p),
  // whatever its number of samples: the beta-binomial's run-to-run part, once per run.
  const double variance =
      pooled * (1 - pooled) * (1.0 / static_cast<double>(n1) + 1.0 / static_cast<double>(n2) + 2 * dispersion);
  // A pooled share of 0 or 1 leaves no variance to divide by. Written as a negation so that NaN
  // ends here too.
  if (!(variance > 0)) return 1;
  // A difference within the allowance becomes 0, which gives a p-value of 1.
  const double beyond = std::max(0.0, std::fabs(p2 - p1) - allowance);
  // P(|Z| >= z) for a standard normal Z.
  return std::erfc(beyond / std::sqrt(variance) / std::sqrt(2.0));
}

std::vector<bool> HolmRejections(const std::vector<double>& pValues, double alpha) {
  // Indices are sorted instead of the values, so the answer keeps the order of pValues.
  std::vector<size_t> order(pValues.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return pValues[a] < pValues[b]; });
  std::vector<bool> rejected(pValues.size(), false);
  const size_t m = pValues.size();
  for (size_t k = 0; k < m; ++k) {
    // The limit loosens with each step. With alpha 0.01 and p-values 0.001, 0.004 and 0.02 the
    // limits are 0.0033, 0.005 and 0.01: the first two are rejected and the third is not. The
    // first failure ends the loop, so no larger p-value can be rejected after it.
    if (pValues[order[k]] > alpha / static_cast<double>(m - k)) break;
    rejected[order[k]] = true;
  }
  return rejected;
}

TRunComparison CompareRuns(const TProfilingData& base, const TProfilingData& next, const TCompareOptions& options) {
  // The range checks are negated comparisons, so a NaN option is refused as well.
  if (!(options.Confidence > 0 && options.Confidence < 1))
    throw Exception("The confidence must lie between 0 and 100 %, both excluded");
  if (!(options.AllowancePoints >= 0 && options.AllowancePoints < 100))
    throw Exception("The allowance must lie between 0 and 100 points");
  if (!(options.Dispersion >= 0 && options.Dispersion < 1)) throw Exception("The dispersion must lie between 0 and 1");
  if (options.Inclusive && (base.CallStacks.Empty() || next.CallStacks.Empty()))
    throw Exception("Inclusive shares need the whole call stacks in both runs; " +
                    std::string(base.CallStacks.Empty() ? "the base run" : "the new run") +
                    " has none (profile with stacks, the default)");
  const TCounts before = options.Inclusive ? InclusiveCounts(base.CallStacks, options.Depth) : OwnCounts(base, options.Depth);
  const TCounts after = options.Inclusive ? InclusiveCounts(next.CallStacks, options.Depth) : OwnCounts(next, options.Depth);

  TRunComparison comparison;
  comparison.BaseTotal = before.Total;
  comparison.NewTotal = after.Total;
  comparison.Confidence = options.Confidence;
  comparison.AllowancePoints = options.AllowancePoints;
  comparison.Dispersion = options.Dispersion;
  std::map<std::string, TComparisonRow> rows;
  for (const auto& [name, samples] : before.Samples) {
    TComparisonRow& row = rows[name];
    row.BaseSamples = samples;
    // Provisional: the next loop changes it to Both for a row that the new run has too.
    row.Presence = TComparisonRow::TPresence::Gone;
  }
  for (const auto& [name, samples] : after.Samples) {
    TComparisonRow& row = rows[name];
    row.NewSamples = samples;
    // Tallied counts are above 0, so a BaseSamples of 0 means the row was created just now.
    row.Presence = row.BaseSamples > 0 ? TComparisonRow::TPresence::Both : TComparisonRow::TPresence::New;
  }
  std::vector<double> pValues;
  for (auto& [name, row] : rows) {
    row.Name = name;
    row.BaseShare = Share(row.BaseSamples, before.Total);
    row.NewShare = Share(row.NewSamples, after.Total);
    row.ChangePoints = row.NewShare - row.BaseShare;
    // The allowance goes from points to a proportion: 2 points become 0.02.
    row.PValue = TwoProportionPValue(row.BaseSamples, before.Total, row.NewSamples, after.Total,
                                     options.AllowancePoints / 100, options.Dispersion);
    // Grows in step with comparison.Rows, so index i means the same row in both. The verdicts are
    // copied back by that index, which is why sorting has to wait until afterwards.
    pValues.push_back(row.PValue);
    comparison.Rows.push_back(std::move(row));
  }
  const std::vector<bool> rejected = HolmRejections(pValues, 1 - options.Confidence);
  for (size_t i = 0; i < rejected.size(); ++i) comparison.Rows[i].Significant = rejected[i];
  // The rows arrive in the map's name order, and the stable sort keeps that order among equal
  // changes.
  std::stable_sort(comparison.Rows.begin(), comparison.Rows.end(), [](const TComparisonRow& a, const TComparisonRow& b) {
    if (a.Significant != b.Significant) return a.Significant;
    return std::fabs(a.ChangePoints) > std::fabs(b.ChangePoints);
  });
  return comparison;
}

std::string ProgramModuleName(const TProfilingData& results) {
  std::map<std::string, int64_t> samplesOf;
  for (int i = 0; i < results.InfoCount(); ++i) {
    const TProfilingInfo* info = results.Infos(i);
    if (SameText(ExtractFileExt(info->LocationInfo.Module), ".exe")) samplesOf[info->LocationInfo.Module] += info->HitCount;
  }
  std::string program;
  int64_t most = -1;
  // Names come in map order and the test is strict, so of two modules with equal counts the
  // earlier name wins.
  for (const auto& [name, samples] : samplesOf)
    if (samples > most) {
      most = samples;
      program = name;
    }
  return program;
}

std::string ComparisonJson(const TRunComparison& comparison) {
  // Confidence is written in percent, 0.99 as 99, while dispersion stays a fraction.
  std::string json = "{\"baseSamples\":" + std::to_string(comparison.BaseTotal) +
                     ",\"newSamples\":" + std::to_string(comparison.NewTotal) +
                     ",\"confidence\":" + Number(comparison.Confidence * 100) +
                     ",\"allowancePoints\":" + Number(comparison.AllowancePoints) +
                     ",\"dispersion\":" + Number(comparison.Dispersion) + ",\"rows\":[";
  bool first = true;
  for (const TComparisonRow& row : comparison.Rows) {
    // The comma goes before each row but the first, so there is none after the last and an empty
    // table is still valid JSON.
    json += first ? "\n{\"name\":" : ",\n{\"name\":";
    first = false;
    PutJsonString(json, row.Name);
    json += ",\"presence\":\"" + std::string(PresenceName(row.Presence)) + "\"";
    json += ",\"baseSamples\":" + std::to_string(row.BaseSamples) + ",\"newSamples\":" + std::to_string(row.NewSamples);
    json += ",\"baseShare\":" + Number(row.BaseShare) + ",\"newShare\":" + Number(row.NewShare);
    json += ",\"changePoints\":" + Number(row.ChangePoints) + ",\"pValue\":" + Number(row.PValue);
    json += std::string(",\"significant\":") + (row.Significant ? "true" : "false") + "}";
  }
  json += "\n]}\n";
  return json;
}

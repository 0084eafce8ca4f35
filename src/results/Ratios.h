// The figures shown for an entity: Samples, Local Ratio (its share of its parent, or of all
// the top-level entities shown) and Global Ratio (its share of all the samples of the run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// samples × 100 ÷ divisor, as the 32-bit float the results page shows; nothing when the
// divisor is 0 (a parent, a top-level total or a run without samples).
std::optional<float> SamplesRatio(int64_t samples, int64_t divisor);

// Local Ratio: parentSamples is the parent entity's Samples, or for a top-level entity the sum
// of the Samples of all top-level entities shown.
inline std::optional<float> LocalRatio(int64_t samples, int64_t parentSamples) { return SamplesRatio(samples, parentSamples); }
// Global Ratio: totalSamples is the container's TotalProfilingSamples.
inline std::optional<float> GlobalRatio(int64_t samples, int64_t totalSamples) { return SamplesRatio(samples, totalSamples); }

// "12.50 %": two decimals, a space, a percent sign; "n/a" when there is no ratio.
std::string RatioText(std::optional<float> ratio);

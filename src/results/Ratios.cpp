/*
 * Computes a count's percentage of a divisor and formats it; an empty optional carries the
 * zero-divisor case through to the text.
 */
#include "results/Ratios.h"

#include "foundation/StrUtils.h"

std::optional<float> SamplesRatio(int64_t samples, int64_t divisor) {
  if (divisor == 0) return std::nullopt;
  // In double: samples × 100 overflows 32 bits beyond 21 million samples.
  return static_cast<float>(static_cast<double>(samples) * 100.0 / static_cast<double>(divisor));
}

std::string RatioText(std::optional<float> ratio) {
  if (!ratio) return "n/a";
  return Format("%.2f %%", static_cast<double>(*ratio));
}

// The one line every benchmark prints per figure: what was measured and its value, the
// baseline measured in the same run and its value, their ratio, and the goal. bench/run
// collects these lines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string what;
  double value = 0;
  std::string unit;
  std::string baseline;         ///< what the value is compared with
  double baseline_value = 0;
  std::string goal;             ///< e.g. "ratio <= 2", "<= 1 ms"
  bool ratio = true;            ///< false where the baseline is a floor, not a yardstick
};

/// A value with as many digits as tell.
inline std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : v >= 1 ? "%.2f" : "%.3g", v);
  return buf;
}

inline void print(const Figure& f) {
  char ratio[32] = "     -";
  if (f.ratio && f.baseline_value > 0) std::snprintf(ratio, sizeof ratio, "%6.2fx", f.value / f.baseline_value);
  std::printf("%-50s %9s %-5s | %-44s %9s %-5s | %s | goal %s\n", f.what.c_str(), number(f.value).c_str(),
              f.unit.c_str(), f.baseline.c_str(), number(f.baseline_value).c_str(), f.unit.c_str(), ratio,
              f.goal.c_str());
  std::fflush(stdout);
}

/// The middle value: one slow or one lucky run does not move it.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

/// A figure that could not be measured, with the reason.
inline void print_missing(const std::string& what, const std::string& why) {
  std::printf("%-50s %9s %-5s | %s\n", what.c_str(), "n/a", "", why.c_str());
  std::fflush(stdout);
}

}  // namespace bench

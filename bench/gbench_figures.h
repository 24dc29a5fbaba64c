// A main for Google Benchmark programs that prints figure lines (see figure.h) instead of the
// library's table: each figure names the benchmark it reports and the one it is compared with.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct BenchmarkFigure {
  std::string what;
  std::string benchmark;           ///< name as registered, with its arguments ("BM_Menu/40")
  std::string baseline;            ///< what the baseline is
  std::string baseline_benchmark;
  std::string goal;
  double per_iteration = 1;        ///< events one iteration of the benchmark holds (figures are per event)
  double baseline_per_iteration = 1;
};

/// Runs the registered benchmarks (Google Benchmark flags are honoured; --table also prints
/// the library's own table) and prints each figure in microseconds. Returns the exit status.
int run_figures(int argc, char** argv, const std::vector<BenchmarkFigure>& figures);

}  // namespace bench

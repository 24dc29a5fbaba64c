#include "gbench_figures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

#include "figure.h"

namespace bench {

namespace {

/// Keeps each benchmark's real time per iteration, in seconds.
class Collector final : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(bool table) : table_(table) {}
  bool ReportContext(const Context& context) override { return !table_ || console_.ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    if (table_) console_.ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  std::map<std::string, double> seconds;

 private:
  bool table_;
  benchmark::ConsoleReporter console_;
};

}  // namespace

int run_figures(int argc, char** argv, const std::vector<BenchmarkFigure>& figures) {
  bool table = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--table") == 0) table = true;
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  Collector collector(table);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  for (const auto& f : figures) {
    auto value = collector.seconds.find(f.benchmark);
    auto base = collector.seconds.find(f.baseline_benchmark);
    if (value == collector.seconds.end() || base == collector.seconds.end()) continue;  // filtered out
    print({f.what, value->second * 1e6 / f.per_iteration, "us", f.baseline, base->second * 1e6 / f.baseline_per_iteration, f.goal});
  }
  return 0;
}

}  // namespace bench

// What one Tab costs the shell's completer in a folder of 10,000 entries: the request as the
// editor's worker runs it, from the text before the cursor to the items. The folder's listing
// is read once and kept while the folder is unchanged; the baseline reads it afresh every
// time (a new completer per request), and a literal request (runtime names) sits beside them.
// Target: a path request with the listing kept costs at most 1 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "commands/root.h"
#include "shell/completion/completer.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  Fixture() {
    for (int i = 0; i < 10000; ++i) {
      std::ofstream(dir.path() / ("file-" + std::to_string(i) + ".csv"));
    }
    // An hour old: a folder changed moments ago is read again at every request.
    fs::last_write_time(dir.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  testing_support::TempDir dir;
  const cli::Command root = commands::build_root();
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_PathRequestListingKept(benchmark::State& state) {
  auto completer = shell::completion::make_completer(fixture().root);
  std::string before = "execute " + fixture().dir.path().string() + "/file-1";
  completer->complete({before, nullptr});
  for (auto _ : state) benchmark::DoNotOptimize(completer->complete({before, nullptr}));
}
BENCHMARK(BM_PathRequestListingKept)->Unit(benchmark::kMicrosecond);

void BM_PathRequestListingReadEachTime(benchmark::State& state) {
  std::string before = "execute " + fixture().dir.path().string() + "/file-1";
  for (auto _ : state) {
    auto completer = shell::completion::make_completer(fixture().root);
    benchmark::DoNotOptimize(completer->complete({before, nullptr}));
  }
}
BENCHMARK(BM_PathRequestListingReadEachTime)->Unit(benchmark::kMicrosecond);

void BM_PathRequestWholeFolder(benchmark::State& state) {
  auto completer = shell::completion::make_completer(fixture().root);
  std::string before = "execute " + fixture().dir.path().string() + "/";
  completer->complete({before, nullptr});
  for (auto _ : state) benchmark::DoNotOptimize(completer->complete({before, nullptr}));
}
BENCHMARK(BM_PathRequestWholeFolder)->Unit(benchmark::kMicrosecond);

void BM_RuntimeNamesRequest(benchmark::State& state) {
  auto completer = shell::completion::make_completer(fixture().root);
  for (auto _ : state) benchmark::DoNotOptimize(completer->complete({"runtime use ", nullptr}));
}
BENCHMARK(BM_RuntimeNamesRequest)->Unit(benchmark::kMicrosecond);

}  // namespace

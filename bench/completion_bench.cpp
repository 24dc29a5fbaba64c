// What one Tab costs the shell's completer in a folder of 10,000 entries: the request as the
// editor's worker runs it, from the text before the cursor to the items. The folder's listing
// is read once and kept while the folder is unchanged; the baseline reads it afresh every
// time (a new completer per request), and a literal request (runtime names) sits beside them.
// Target: a path request with the listing kept costs at most 1 ms.
#include <benchmark/benchmark.h>

#include "big_folder.h"
#include "gbench_figures.h"
#include "shell/completion/completer.h"

namespace {

bench::BigFolder& fixture() { return bench::big_folder(); }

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

int main(int argc, char** argv) {
  const std::string fresh = "the same, listing read afresh";
  const std::string read = "BM_PathRequestListingReadEachTime";
  return bench::run_figures(
      argc, argv,
      {{"completion: path in a 10k folder, listing kept", "BM_PathRequestListingKept", fresh, read, "<= 1000 us"},
       {"completion: whole 10k folder, listing kept", "BM_PathRequestWholeFolder", fresh, read, "<= 1000 us"},
       {"completion: runtime names", "BM_RuntimeNamesRequest", fresh, read, "-"}});
}

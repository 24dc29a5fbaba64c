// A 1 GiB output file downloaded from the fake Kaggle: throughput and peak memory of our
// client, beside curl fetching the same file from the same server into the same folder. The
// fake Kaggle runs in this process; each download runs in a child process (for ours, this
// program again with --child) so its peak resident size is its own. The two take turns; the
// times are medians, the peaks the largest seen.
//
//   bench_download_rss [size-in-MiB] [runs]   (default 1024, 3)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/env.h"
#include "figure.h"
#include "kaggle/client.h"
#include "process.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* REF = "tester/big-output";

int child(const std::string& dest) {
  kaggle::Client client;
  client.authenticate();
  auto out = client.kernels_output(REF, dest);
  return out.files.size() == 1 ? 0 : 1;
}

struct Side {
  std::vector<double> seconds;
  long peak_kib = 0;
  void add(const bench::Finished& f) {
    seconds.push_back(f.seconds);
    peak_kib = std::max(peak_kib, f.peak_kib);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return child(argv[2]);
  std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  testing_support::FakeKaggle kaggle;
  kaggle.add_kernel({.ref = REF, .outputs = {{.name = "big.bin", .generated_size = mib << 20}}});
  for (const auto& [name, value] : kaggle.env()) base::env::set(name, *value);
  testing_support::TempDir dest;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string dir = dest.path().string();
  const std::string what = "download of " + std::to_string(mib) + " MiB";

  Side ours, curl;
  for (int round = 0; round < runs; ++round) {
    bench::Finished a = bench::run({self, "--child", dir});
    std::filesystem::remove(dest / "big.bin");
    bench::Finished b = bench::run({"curl", "-s", "-f", "-o", (dest / "big.bin").string(),
                                    kaggle.url() + "/storage/kernels/" + REF + "/0"});
    std::filesystem::remove(dest / "big.bin");
    if (!a.ok() || !b.ok()) {
      bench::print_missing(what, a.ok() ? "curl failed" : "our download failed");
      return 1;
    }
    ours.add(a);
    curl.add(b);
  }
  double mibs = static_cast<double>(mib);
  bench::print({what + ", throughput", mibs / bench::median(ours.seconds), "MiB/s", "curl, same URL",
                mibs / bench::median(curl.seconds), "ratio >= 0.9"});
  bench::print({what + ", peak memory", static_cast<double>(ours.peak_kib) / 1024, "MiB", "curl, same URL",
                static_cast<double>(curl.peak_kib) / 1024, "<= 30 MiB"});
  return 0;
}

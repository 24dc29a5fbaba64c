// Peak memory of downloading a 1 GiB output file, beside the same download of a 1-byte file.
//
// The fake Kaggle runs in this process; each download runs in a child process (this program
// again, with --child) so that its peak resident size is measured alone, through wait4.
//
//   bench_download_rss [size-in-MiB]   (default 1024)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/env.h"
#include "kaggle/client.h"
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

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

/// Serves one output file of `size` bytes and downloads it in a child process.
Run measure(std::uint64_t size) {
  testing_support::FakeKaggle kaggle;
  kaggle.add_kernel({.ref = REF, .outputs = {{.name = "big.bin", .generated_size = size}}});
  for (const auto& [name, value] : kaggle.env()) base::env::set(name, *value);
  testing_support::TempDir dest;

  // Only exec after fork: the server's threads may hold locks the child would need.
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string dir = dest.path().string();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(self.c_str(), self.c_str(), "--child", dir.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") return child(argv[2]);
  std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  auto baseline = measure(1);
  auto big = measure(mib << 20);
  if (baseline.status != 0 || big.status != 0) {
    std::fprintf(stderr, "a download failed (status %d / %d)\n", baseline.status, big.status);
    return 1;
  }
  std::printf("download of 1 byte:    peak RSS %7.1f MiB  (%.2f s)\n", baseline.peak_kib / 1024.0, baseline.seconds);
  std::printf("download of %4ju MiB: peak RSS %7.1f MiB  (%.2f s, %.0f MiB/s)\n", static_cast<std::uintmax_t>(mib),
              big.peak_kib / 1024.0, big.seconds, static_cast<double>(mib) / big.seconds);
  std::printf("growth:                        %7.1f MiB\n", (big.peak_kib - baseline.peak_kib) / 1024.0);
  return 0;
}

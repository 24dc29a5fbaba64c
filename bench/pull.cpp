// `tovrin dataset pull` of the fake Kaggle's archives, end to end: 30,000 small files in 100
// folders, and one file of 500 MB, each pulled into a fresh folder and then again over its own
// download. Beside it, in the same run and taking turns: curl fetching the same archive from the
// same server and unzip unpacking it, and curl with Python's zipfile (what Kaggle's own client
// unpacks with), each fresh and again over its own files. Every side runs as a process of its
// own, started from a small process (one started from a large one is counted at its size):
// the fake Kaggle and its archives live in a process of their own. Wall and CPU time are
// medians, peak memory the largest seen.
//
//   bench_pull [runs] [files] [big-MiB] [tovrin]   (default 3, 30000, 500, the one built beside it)
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/file.h"
#include "figure.h"
#include "kaggle/archive.h"
#include "process.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int FOLDERS = 100;

/// Text that deflates about as a CSV does: numbers that change from line to line.
std::string rows(std::uint64_t seed, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 64);
  while (out.size() < bytes) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    out += std::to_string(seed >> 44) + "," + std::to_string((seed >> 20) & 0xfff) + ",label-" +
           std::to_string((seed >> 8) & 0xf) + "\n";
  }
  out.resize(bytes);
  return out;
}

/// The archive of `files` small files (300 bytes to 4 KB) in FOLDERS folders.
std::string many_small(const testing_support::TempDir& work, int files) {
  const fs::path zip = work / "many.zip";
  {
    kaggle::archive::ZipWriter writer(zip);
    // A folder's files one after the other, as an archive of a folder tree holds them.
    for (int i = 0; i < files; ++i) {
      const std::string folder = "class-" + std::to_string(i * FOLDERS / files);
      writer.add_bytes(folder + "/sample-" + std::to_string(i) + ".csv", rows(i, 300 + (i * 37) % 3800));
    }
    writer.close();
  }
  std::string bytes = base::file::read(zip);
  fs::remove(zip);
  return bytes;
}

/// The archive of one file of `mib` MiB.
std::string one_big(const testing_support::TempDir& work, std::uint64_t mib) {
  const fs::path source = work / "big.csv", zip = work / "big.zip";
  {
    std::ofstream out(source, std::ios::binary);
    const std::string block = rows(7, 1 << 20);
    for (std::uint64_t i = 0; i < mib; ++i) out << block.substr(i % 64) << block.substr(0, i % 64);
  }
  {
    kaggle::archive::ZipWriter writer(zip);
    writer.add_file("big.csv", source);
    writer.close();
  }
  fs::remove(source);
  std::string bytes = base::file::read(zip);
  fs::remove(zip);
  return bytes;
}

struct Side {
  std::vector<double> seconds, cpu;
  long peak_kib = 0;
  void add(const bench::Finished& f) {
    seconds.push_back(f.seconds);
    cpu.push_back(f.cpu_seconds);
    peak_kib = std::max(peak_kib, f.peak_kib);
  }
  double wall() const { return bench::median(seconds); }
  double cpu_time() const { return bench::median(cpu); }
  double peak_mib() const { return static_cast<double>(peak_kib) / 1024; }
};

/// One way of getting a dataset's files into a folder: fresh, then again over its own files.
struct Way {
  std::vector<std::string> argv;
  fs::path dest;
  Side first, again;
};

class Scene {
 public:
  Scene(const std::string& storage, const testing_support::TempDir& work, const std::string& ref,
        const std::string& tovrin)
      : home_(work / "home") {
    const std::string slug = ref.substr(ref.find('/') + 1);
    const std::string url = storage + "/storage/datasets/" + ref + ".zip";
    const fs::path zip = work / (slug + ".zip");
    ours_ = {{tovrin, "dataset", "pull", ref, "--dest", (work / "ours").string()}, work / "ours", {}, {}};
    unzip_ = {{"sh", "-c", R"(curl -s -f -o "$0" "$1" && exec unzip -q -o "$0" -d "$2")", zip.string(), url,
               (work / "unzip").string()},
              work / "unzip", {}, {}};
    python_ = {{"sh", "-c", R"(curl -s -f -o "$0" "$1" && exec python3 -c "$3" "$0" "$2")", zip.string(), url,
                (work / "python").string(), "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"},
               work / "python", {}, {}};
  }

  /// One round: each way fresh, then again; false when a run failed.
  bool round(bool counted) {
    for (Way* way : {&ours_, &unzip_, &python_}) {
      fs::remove_all(way->dest);
      fs::remove_all(home_);  // a fresh pull: no record of an earlier one
      fs::create_directories(way->dest);
      const bench::Finished first = bench::run(way->argv);
      const bench::Finished again = bench::run(way->argv);
      if (!first.ok() || !again.ok()) return false;
      if (!counted) continue;
      way->first.add(first);
      way->again.add(again);
    }
    return true;
  }

  void print(const std::string& what, const std::string& wall_goal_first, const std::string& wall_goal_again,
             const std::string& peak_goal) const {
    for (const bool again : {false, true}) {
      const Side& ours = again ? ours_.again : ours_.first;
      const Side& unzip = again ? unzip_.again : unzip_.first;
      const Side& python = again ? python_.again : python_.first;
      const std::string label = what + (again ? ", re-pull" : ", first pull");
      const std::string over = again ? " over its own" : "";
      bench::print({label + ", wall", ours.wall(), "s", "curl + unzip" + over, unzip.wall(),
                    again ? wall_goal_again : wall_goal_first});
      bench::print({label + ", CPU", ours.cpu_time(), "s", "curl + unzip" + over, unzip.cpu_time(), "-"});
      bench::print({label + ", wall", ours.wall(), "s", "curl + Python's zipfile" + over, python.wall(), "-"});
      bench::print({label + ", peak memory", ours.peak_mib(), "MiB", "curl + unzip (the larger of the two)",
                    unzip.peak_mib(), peak_goal, false});
      bench::print({label + ", peak memory", ours.peak_mib(), "MiB", "curl + Python's zipfile", python.peak_mib(), "-",
                    false});
    }
  }

 private:
  fs::path home_;
  Way ours_, unzip_, python_;
};

/// The fake Kaggle with the two archives, in a process of its own: its variables go out through
/// `out` a line each, then an empty line; it serves until `keep` is closed.
int serve(int out, int keep, int files, std::uint64_t mib) {
  testing_support::TempDir work;
  testing_support::FakeKaggle kaggle;
  // No file list: the pull reads the archive, and a listing this long is not what is measured.
  kaggle.add_dataset({.ref = "tester/many-small", .zip = many_small(work, files), .is_private = false});
  kaggle.add_dataset({.ref = "tester/one-big", .zip = one_big(work, mib), .is_private = false});
  std::string said;
  for (const auto& [name, value] : kaggle.env()) said += name + "=" + value.value_or("") + "\n";
  said += "STORAGE=" + kaggle.storage_url() + "\n\n";
  if (::write(out, said.data(), said.size()) != static_cast<ssize_t>(said.size())) return 1;
  ::close(out);
  char byte;
  while (::read(keep, &byte, 1) > 0) {
  }
  return 0;
}

/// The variables `serve` sent.
std::map<std::string, std::string> served(int in) {
  std::string text;
  char buf[4096];
  while (text.find("\n\n") == std::string::npos) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  std::map<std::string, std::string> vars;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    vars[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
  }
  return vars;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  const int files = argc > 2 ? std::atoi(argv[2]) : 30000;
  const std::uint64_t mib = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 500;
  const std::string tovrin = argc > 4 ? argv[4] : TOVRIN_BINARY;
  int vars[2], keep[2];
  if (::pipe(vars) != 0 || ::pipe(keep) != 0) return 1;
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(vars[0]);
    ::close(keep[1]);
    ::_exit(serve(vars[1], keep[0], files, mib));
  }
  ::close(vars[1]);
  ::close(keep[0]);
  auto env = served(vars[0]);
  const std::string storage = env["STORAGE"];
  env.erase("STORAGE");
  if (storage.empty()) {
    bench::print_missing("pull", "the fake Kaggle did not start");
    return 1;
  }
  for (const auto& [name, value] : env) base::env::set(name, value);
  testing_support::TempDir work;
  base::env::set("TOVRIN_CONFIG_DIR", (work / "home/config").string());
  base::env::set("TOVRIN_DATA_DIR", (work / "home/data").string());

  struct Named {
    std::string ref, what, first_goal, again_goal, peak_goal;
  };
  const Named scenes[] = {
      {"tester/many-small", "pull: " + std::to_string(files) + " small files", "<= 1.5x", "<= 2x", "< 40 MiB"},
      {"tester/one-big", "pull: one " + std::to_string(mib) + " MiB file", "-", "-", "-"},
  };
  int status = 0;
  for (const auto& named : scenes) {
    Scene scene(storage, work, named.ref, tovrin);
    bool ok = true;
    for (int round = -1; round < runs && ok; ++round) ok = scene.round(round >= 0);  // one round to warm the caches
    if (!ok) {
      bench::print_missing(named.what, "a run failed");
      status = 1;
      continue;
    }
    scene.print(named.what, named.first_goal, named.again_goal, named.peak_goal);
  }
  ::close(keep[1]);
  ::waitpid(server, nullptr, 0);
  return status;
}

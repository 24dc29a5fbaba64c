// What the run's version questions cost: the same short run through `tovrin execute`, and the
// same running kernel through `tovrin logs --follow`, against the fake Kaggle answering those
// questions (GetKernel) at once, 20 s late, and refusing them with 429 and Retry-After: 20, and
// a notebook whose cell report pulls the kernel source after the run with GetKernel held. The
// answers at once are the baseline: the endings of the other two within a few seconds of its
// ending, and the follow's first line within a second of the moment the fake sent it. Figures
// are medians; the scenes take turns.
//
//   bench_checks [runs]   (default 3)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "figure.h"
#include "process.h"
#include "support/fake_kaggle.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::FakeKaggle;
using testing_support::FakeKernel;
using testing_support::Reply;

constexpr const char* REF = "tester/short-run";
constexpr int LINES = 3;

struct Scene {
  const char* name;
  std::optional<Reply> reply;  // what every version question gets; none: the model's answer at once
  bool notebook = false;       // its cell report pulls the kernel source (GetKernel) after the run
};

// A script project (no cell report, so Kaggle is asked for no source: only the checks ask
// GetKernel), or a notebook project, whose cell report pulls the source.
void make_project(const fs::path& folder, bool notebook = false) {
  fs::create_directories(folder);
  const std::string code = notebook ? "run.ipynb" : "run.py";
  const base::Json meta = {{"id", REF},          {"title", "short-run"},    {"code_file", code},
                           {"language", "python"}, {"kernel_type", notebook ? "notebook" : "script"},
                           {"is_private", true},   {"enable_gpu", false},  {"enable_internet", true},
                           {"dataset_sources", base::Json::array()}};
  std::ofstream(folder / "kernel-metadata.json") << meta.dump(2);
  std::ofstream(folder / code) << (notebook ? R"nb({"cells": [{"cell_type": "code", "metadata": {}, "execution_count": null,
 "outputs": [], "source": ["print('hello')"]}], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})nb"
                                            : "print('hello')\n");
}

// The run the kernel is: running for two polls, then complete, its log a few lines apart. When
// `sent` is given, the moment the first line went out is kept there.
FakeKernel short_run(std::atomic<Clock::rep>* sent = nullptr) {
  FakeKernel k{.ref = REF, .states = {"RUNNING", "RUNNING", "COMPLETE"}, .event_delay_seconds = 0.2};
  for (int i = 1; i <= LINES; ++i) {
    k.log_events.push_back({{"stream_name", "stdout"}, {"time", i}, {"data", "step " + std::to_string(i) + "\n"}});
  }
  if (sent) {
    k.midway_after = 1;  // called once the first event is written
    k.midway = [sent] {
      Clock::rep none = 0;
      sent->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    };
  }
  return k;
}

// Seconds from the moment the first line went out until the follow printed it; nothing when the
// follow failed or printed nothing.
std::optional<double> first_line_delay(FakeKaggle& kaggle, const Scene& scene) {
  std::atomic<Clock::rep> sent{0};
  FakeKernel run = short_run(&sent);
  run.states = {"RUNNING", "COMPLETE"};
  kaggle.add_kernel(run);
  if (scene.reply) kaggle.script("GetKernel", *scene.reply, 100);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  std::atomic<Clock::rep> shown{0};
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
      Clock::rep none = 0;
      shown.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    }
  });
  const bench::Finished f = bench::run({TOVRIN_BINARY, "logs", REF, "--follow"}, fds[1]);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  kaggle.forget_scripts();
  if (!f.ok() || shown.load() == 0 || sent.load() == 0) return std::nullopt;
  return std::chrono::duration<double>(Clock::duration(shown.load() - sent.load())).count();
}

// Seconds the whole `execute` took; nothing when it failed.
std::optional<double> execute(FakeKaggle& kaggle, const Scene& scene, const fs::path& project) {
  kaggle.add_kernel(short_run());
  if (scene.reply) kaggle.script("GetKernel", *scene.reply, 100);
  const fs::path folder = scene.notebook ? project.parent_path() / "notebook" : project;
  const bench::Finished f = bench::run({TOVRIN_BINARY, "execute", "--dir", folder.string(), "--interval", "1"});
  kaggle.forget_scripts();
  if (!f.ok()) return std::nullopt;
  return f.seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  FakeKaggle kaggle;
  for (const auto& [name, value] : kaggle.env()) ::setenv(name.c_str(), value->c_str(), 1);
  const fs::path home = fs::temp_directory_path() / ("tovrin-bench-checks-" + std::to_string(::getpid()));
  ::setenv("TOVRIN_CONFIG_DIR", (home / "config").c_str(), 1);
  ::setenv("TOVRIN_DATA_DIR", (home / "data").c_str(), 1);
  make_project(home / "project");
  make_project(home / "notebook", true);

  const std::vector<Scene> scenes = {
      {"answers at once", std::nullopt},
      {"answers 20 s late", Reply::held(20)},
      {"429, Retry-After: 20", Reply::too_many_requests(20)},
      {"answers 20 s late, the source pulled", Reply::held(20), true},
  };
  std::vector<std::vector<double>> endings(scenes.size()), firsts(scenes.size());
  bool failed = false;
  for (int round = 0; round < runs && !failed; ++round) {
    for (std::size_t i = 0; i < scenes.size() && !failed; ++i) {
      auto ended = execute(kaggle, scenes[i], home / "project");
      auto first = first_line_delay(kaggle, scenes[i]);
      if (!ended || !first) failed = true;
      if (ended) endings[i].push_back(*ended);
      if (first) firsts[i].push_back(*first);
    }
  }
  fs::remove_all(home);
  if (failed) {
    bench::print_missing("checks: a short run's ending and first line", "a run failed");
    return 1;
  }
  const double at_once = bench::median(endings[0]);
  const double first_at_once = bench::median(firsts[0]);
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    bench::print({std::string("checks: execute ends, ") + scenes[i].name, bench::median(endings[i]), "s",
                  "the same run, answers at once", at_once, i == 0 ? "-" : "<= baseline + a few s", false});
  }
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    bench::print({std::string("checks: follow's first line, ") + scenes[i].name, bench::median(firsts[i]) * 1e3, "ms",
                  "the same follow, answers at once", first_at_once * 1e3, "<= 1000 ms after it was sent", false});
  }
  return 0;
}

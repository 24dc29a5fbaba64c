// Start-up: whole-process wall time of `tovrin --version`, `tovrin --help` and
// `tovrin execute --help`, beside a trivial C++ program and the floor of any Python tool doing
// this job (an interpreter that imports json, ssl and urllib.request). The C++ programs take
// turns, so a machine that slows down mid-run slows every one of them; the interpreter, whose
// run sweeps the processor's caches, is timed in rounds of its own after them, so that sweep
// never falls on the program after it. Each figure is a median.
//
//   bench_startup [runs]   (default 40)
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "figure.h"
#include "process.h"

namespace {

struct Program {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> seconds;
  double median() const { return bench::median(seconds); }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 40;
  // Fresh settings folders, so no user's files are read or touched.
  auto home = std::filesystem::temp_directory_path() / ("tovrin-bench-startup-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("TOVRIN_CONFIG_DIR", (home / "config").c_str(), 1);
  ::setenv("TOVRIN_DATA_DIR", (home / "data").c_str(), 1);

  // The interpreter itself: a version manager's wrapper script on PATH would be timed too.
  std::string python = bench::capture({"python3", "-I", "-S", "-c", "import sys; print(sys.executable, end='')"});
  if (python.empty()) python = "python3";
  std::vector<Program> programs = {
      {"trivial C++ program", {TRIVIAL_BINARY}, {}},
      {"python3 importing json, ssl, urllib", {python, "-I", "-c", "import json,ssl,urllib.request"}, {}},
      {"tovrin --version", {TOVRIN_BINARY, "--version"}, {}},
      {"tovrin --help", {TOVRIN_BINARY, "--help"}, {}},
      {"tovrin execute --help", {TOVRIN_BINARY, "execute", "--help"}, {}},
  };
  auto time_rounds = [&](const std::vector<Program*>& turn) {
    for (int round = -2; round < runs; ++round) {  // two rounds to warm the caches
      for (Program* p : turn) {
        bench::Finished f = bench::run(p->argv);
        if (!f.ok()) {
          bench::print_missing("start-up: " + p->label, "the program failed");
          return false;
        }
        if (round >= 0) p->seconds.push_back(f.seconds);
      }
    }
    return true;
  };
  bool ok = time_rounds({&programs[0], &programs[2], &programs[3], &programs[4]}) && time_rounds({&programs[1]});
  std::filesystem::remove_all(home);
  if (!ok) return 1;

  double trivial = programs[0].median() * 1e3;
  double floor = programs[1].median() * 1e3;
  for (size_t i = 2; i < programs.size(); ++i) {
    double ms = programs[i].median() * 1e3;
    bench::print({"start-up: " + programs[i].label, ms, "ms", programs[0].label, trivial, "ratio <= 2"});
    bench::print({"start-up: " + programs[i].label, ms, "ms", programs[1].label, floor, "ratio <= 0.11"});
  }
  return 0;
}

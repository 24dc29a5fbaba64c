// Instrumenting a notebook for a push and putting it back: a 1.6 MB notebook with images and
// long outputs, in memory (the instrumented text made from the file's text) and on disk (the
// guard a push holds: the copy kept beside the notebook, the tracker written in, the notebook
// restored, the copy removed), beside python3 doing json.loads + json.dumps(indent=2) of the
// same text (in memory) and the same file operations around them, each write durable (temp
// file, fsync, rename, folder fsync) as ours are (on disk). Each pass runs in a fresh process,
// as a push does, and is timed inside it (start-up and reading the file not counted); ours
// and Python's take turns. Each figure is a median.
//
//   bench_notebook [runs]   (default 15)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/made_record.h"
#include "figure.h"
#include "process.h"
#include "project/notebook/injection_guard.h"
#include "project/notebook/instrument.h"

namespace {

namespace fs = std::filesystem;
using Json = base::Json;

std::string base64_noise(std::mt19937& rng, size_t n) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s(n, 'A');
  for (auto& c : s) c = digits[rng() % 64];
  return s + "\n";
}

Json lines(const std::vector<std::string>& items) {
  Json a = Json::array();
  for (const auto& i : items) a.push_back(i);
  return a;
}

/// A notebook as Jupyter writes it (indent 1, UTF-8 kept): markdown with accents and emoji,
/// code cells with training-loop output, PNG figures, HTML tables.
std::string make_notebook() {
  std::mt19937 rng(7);
  Json cells = Json::array();
  for (int i = 0; i < 40; ++i) {
    if (i % 4 == 0) {
      cells.push_back({{"cell_type", "markdown"},
                       {"id", "md-" + std::to_string(i)},
                       {"metadata", Json::object()},
                       {"source", lines({"## Étape " + std::to_string(i) + " — données naïves ✓ 🚀\n", "\n",
                                         "Some *text* with \"quotes\", a tab\tand a backslash \\ here.\n"})}});
      continue;
    }
    Json outputs = Json::array();
    if (i % 4 == 1) {
      std::vector<std::string> log;
      for (int k = 0; k < 600; ++k) {
        log.push_back("epoch " + std::to_string(k + 1) + "/400 - loss: 0." + std::to_string(1000 + rng() % 9000) +
                      " - accuracy: 0." + std::to_string(1000 + rng() % 9000) + "\n");
      }
      outputs.push_back({{"name", "stdout"}, {"output_type", "stream"}, {"text", lines(log)}});
    } else if (i % 4 == 2) {
      outputs.push_back({{"data", {{"image/png", base64_noise(rng, 110000)},
                                   {"text/plain", lines({"<Figure size 640x480 with 1 Axes>"})}}},
                         {"metadata", {{"needs_background", "light"}}},
                         {"output_type", "display_data"}});
    } else {
      std::vector<std::string> html = {"<table border=\"1\" class=\"dataframe\">\n"};
      for (int r = 0; r < 60; ++r) {
        html.push_back("  <tr><td>" + std::to_string(r) + "</td><td>" + std::to_string(rng() % 100000 / 7.0) +
                       "</td><td>Zürich</td></tr>\n");
      }
      html.push_back("</table>");
      outputs.push_back({{"data", {{"text/html", lines(html)}, {"text/plain", lines({"   a  b\n", "0  1  2"})}}},
                         {"execution_count", i},
                         {"metadata", Json::object()},
                         {"output_type", "execute_result"}});
    }
    cells.push_back({{"cell_type", "code"},
                     {"execution_count", i},
                     {"id", "code-" + std::to_string(i)},
                     {"metadata", {{"scrolled", true}, {"trusted", false}, {"elapsed", 1.5e-3 * i}}},
                     {"outputs", outputs},
                     {"source", lines({"import numpy as np\n", "x = np.linspace(0, 1, " + std::to_string(i * 10) + ")\n",
                                       "model.fit(x, epochs=400)"})}});
  }
  Json nb = {{"cells", cells},
             {"metadata",
              {{"kernelspec", {{"display_name", "Python 3"}, {"language", "python"}, {"name", "python3"}}},
               {"language_info", {{"name", "python"}, {"version", "3.10.12"}}}}},
             {"nbformat", 4},
             {"nbformat_minor", 5}};
  return nb.dump(1) + "\n";
}

// One pass, timed inside the process, its seconds printed: "memory" (json.loads + dumps) or
// "disk" (read; copy kept beside; rewrite; read back and restore; copy removed).
constexpr const char* PYTHON = R"(
import json, os, sys, time
mode, path = sys.argv[1], sys.argv[2]
side = os.path.join(os.path.dirname(path), '.' + os.path.basename(path) + '.undo')
def write_atomic(p, text):
    tmp = p + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text); f.flush(); os.fsync(f.fileno())
    os.rename(tmp, p)
    fd = os.open(os.path.dirname(p), os.O_RDONLY); os.fsync(fd); os.close(fd)
text = open(path, encoding='utf-8').read()
t = time.perf_counter()
if mode == 'memory':
    json.dumps(json.loads(text), indent=2)
else:
    with open(path, encoding='utf-8') as f: undo = f.read()
    out = json.dumps(json.loads(undo), indent=2)
    write_atomic(side, undo)
    write_atomic(path, out)
    with open(path, encoding='utf-8') as f:
        if f.read() != undo: write_atomic(path, undo)
    os.remove(side)
print(time.perf_counter() - t)
)";

// Our side of one pass, in this program started again.
int child(const std::string& mode, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto t = std::chrono::steady_clock::now();
  if (mode == "memory") {
    if (!project::notebook::instrumented_text(text)) return 1;
  } else {
    // Its temp files recorded as the program records them, in a folder of their own.
    base::file::set_record_locator([dir = path.parent_path()] { return dir / "config"; });
    project::notebook::InjectionGuard guard(path, {});
    guard.restore();
  }
  std::printf("%.9f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
  return 0;
}

double seconds_of(const std::vector<std::string>& argv) {
  std::string out = bench::capture(argv);
  return out.empty() ? -1 : std::atof(out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return child(argv[2], argv[3]);
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  fs::path dir = fs::temp_directory_path() / ("tovrin-bench-notebook-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path path = dir / "train.ipynb";
  const std::string text = make_notebook();
  std::ofstream(path, std::ios::binary) << text;
  char size[64];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(text.size()) / 1e6);

  const std::string self = fs::read_symlink("/proc/self/exe");
  std::string python = bench::capture({"python3", "-I", "-S", "-c", "import sys; print(sys.executable, end='')"});
  if (python.empty()) python = "python3";
  std::vector<double> mem, py_mem, disk, py_disk;
  bool failed = false;
  // Ours and Python's take turns, so a machine that slows down slows both.
  for (int round = -1; round < runs && !failed; ++round) {  // one round to warm the caches
    double a = seconds_of({self, "--child", "memory", path.string()});
    double b = seconds_of({python, "-I", "-c", PYTHON, "memory", path.string()});
    double c = seconds_of({self, "--child", "disk", path.string()});
    double d = seconds_of({python, "-I", "-c", PYTHON, "disk", path.string()});
    failed = a < 0 || b < 0 || c < 0 || d < 0;
    if (round < 0) continue;
    mem.push_back(a), py_mem.push_back(b), disk.push_back(c), py_disk.push_back(d);
  }
  bool intact = bench::capture({"cat", path.string()}) == text;
  fs::remove_all(dir);
  if (failed || !intact) {
    bench::print_missing("notebook instrument + restore", failed ? "a pass failed" : "the notebook changed");
    return 1;
  }
  auto ms = [](const std::vector<double>& v) { return bench::median(v) * 1e3; };
  std::string nb = "notebook " + std::string(size);
  std::string py = "python3 json.loads + dumps(indent=2)";
  bench::print({nb + ", instrument, in memory", ms(mem), "ms", py, ms(py_mem), "ratio <= 0.5"});
  bench::print({nb + ", instrument + restore, disk", ms(disk), "ms", py + ", same file work", ms(py_disk),
                "ratio <= 0.5"});
  return 0;
}

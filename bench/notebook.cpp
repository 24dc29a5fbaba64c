// Instrumenting a notebook for a push and putting it back: a 1.6 MB notebook with images and
// long outputs, in memory (the instrumented text made from the file's text) and on disk (the
// guard a push holds: the copy kept beside the notebook, the tracker written in, the notebook
// restored, the copy removed), beside python3 doing json.loads + json.dumps(indent=2) of the
// same text (in memory) and the same file operations around them, each write durable (temp
// file, fsync, rename, folder fsync) as ours are (on disk). Python's figures are timed inside
// its own process, so its start-up is not counted; the two take turns. Each figure is a median.
//
//   bench_notebook [runs]   (default 15)
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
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

// Answers each line with the seconds one pass took: "memory" (json.loads + dumps, then the two
// parts) or "disk" (read; copy kept beside; rewrite; read back and restore; copy removed).
constexpr const char* PYTHON = R"(
import json, os, sys, time
path = sys.argv[1]
side = os.path.join(os.path.dirname(path), '.' + os.path.basename(path) + '.undo')
def write_atomic(p, text):
    tmp = p + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text); f.flush(); os.fsync(f.fileno())
    os.rename(tmp, p)
    fd = os.open(os.path.dirname(p), os.O_RDONLY); os.fsync(fd); os.close(fd)
text = open(path, encoding='utf-8').read()
for line in sys.stdin:
    t = time.perf_counter()
    if line.strip() == 'memory':
        doc = json.loads(text); u = time.perf_counter(); json.dumps(doc, indent=2); v = time.perf_counter()
        print(v - t, u - t, v - u, flush=True)
    else:
        with open(path, encoding='utf-8') as f: undo = f.read()
        out = json.dumps(json.loads(undo), indent=2)
        write_atomic(side, undo)
        write_atomic(path, out)
        with open(path, encoding='utf-8') as f:
            if f.read() != undo: write_atomic(path, undo)
        os.remove(side)
        print(time.perf_counter() - t, flush=True)
)";

template <typename F>
double seconds(F f) {
  auto t = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct Samples {
  std::vector<double> ours, python;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  fs::path dir = fs::temp_directory_path() / ("tovrin-bench-notebook-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path path = dir / "train.ipynb";
  const std::string text = make_notebook();
  std::ofstream(path, std::ios::binary) << text;
  char size[64];
  std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(text.size()) / 1e6);

  bench::CoProcess python({"python3", "-I", "-c", PYTHON, path.string()});
  Samples mem, disk, parse, dump;
  size_t sink = 0;
  const Json doc = base::json::parse(text);
  bool answered = true;
  // Ours and Python's take turns, so a machine that slows down slows both.
  for (int round = -1; round < runs && answered; ++round) {  // one round to warm the caches
    std::istringstream py_mem(python.ask("memory")), py_disk(python.ask("disk"));
    double whole = 0, loads = 0, dumps = 0, on_disk = 0;
    answered = static_cast<bool>(py_mem >> whole >> loads >> dumps) && static_cast<bool>(py_disk >> on_disk);
    double m = seconds([&] { sink += notebook::instrumented_text(text)->size(); });
    double p = seconds([&] { sink += base::json::parse(text).size(); });
    double d = seconds([&] { sink += notebook::notebook_text(doc).size(); });
    double g = seconds([&] {
      notebook::InjectionGuard guard(path, {});
      guard.restore();
    });
    if (round < 0) continue;
    mem.ours.push_back(m), mem.python.push_back(whole);
    parse.ours.push_back(p), parse.python.push_back(loads);
    dump.ours.push_back(d), dump.python.push_back(dumps);
    disk.ours.push_back(g), disk.python.push_back(on_disk);
  }
  bool intact = bench::capture({"cat", path.string()}) == text;
  fs::remove_all(dir);
  if (!answered || !intact || sink == 0) {
    bench::print_missing("notebook instrument + restore", !answered ? "python3 failed" : "the notebook changed");
    return 1;
  }
  auto ms = [](const std::vector<double>& v) { return bench::median(v) * 1e3; };
  std::string nb = "notebook " + std::string(size);
  std::string py = "python3 json.loads + dumps(indent=2)";
  bench::print({nb + ", instrument, in memory", ms(mem.ours), "ms", py, ms(mem.python), "ratio <= 0.5"});
  bench::print({nb + ", instrument + restore, disk", ms(disk.ours), "ms", py + ", same file work", ms(disk.python),
                "ratio <= 0.5"});
  bench::print({"  of which: reading the JSON", ms(parse.ours), "ms", "python3 json.loads", ms(parse.python), "-"});
  bench::print({"  of which: writing it, indent 2, ASCII", ms(dump.ours), "ms", "python3 json.dumps(indent=2)",
                ms(dump.python), "-"});
  return 0;
}

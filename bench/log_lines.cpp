// What printing a kernel's live log costs: lines through the output layer (ui::log_line, as
// `execute` and `logs` print them) into a pipe, beside a plain write(2) loop of the same bytes
// into the same pipe in the same run. A reader thread drains the pipe so neither side waits on
// a full buffer. Goal: at least 1,000,000 lines/s, within 3x of the plain loop.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "figure.h"
#include "ui/json.h"
#include "ui/output.h"

namespace {

constexpr int kLines = 1'000'000;
constexpr int kRounds = 3;

std::vector<std::string> sample_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) {
    lines.push_back("epoch " + std::to_string(i % 100 + 1) + "/100 - loss: 0." + std::to_string(4000 + i) +
                    " - accuracy: 0.8" + std::to_string(100 + i % 900) + " - val_loss: 0.5012");
  }
  return lines;
}

// Seconds one pass over kLines lines takes.
template <typename Print>
double timed(const std::vector<std::string>& lines, Print print, void (*finish)() = nullptr) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) print(lines[static_cast<size_t>(i) % lines.size()]);
  if (finish) finish();  // everything written before the clock stops
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  int fds[2];
  if (::pipe(fds) != 0) return 1;
  std::thread reader([&] {
    std::vector<char> buf(1 << 16);
    while (::read(fds[0], buf.data(), buf.size()) > 0) {
    }
  });

  // Standard output becomes the pipe for the length of the measurement.
  int saved = ::dup(1);
  ::dup2(fds[1], 1);
  ui::init();
  const auto lines = sample_lines();

  double layer = 1e9, plain = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    plain = std::min(plain, timed(lines, [&](const std::string& line) {
                       std::string bytes = line + "\n";
                       [[maybe_unused]] auto n = ::write(1, bytes.data(), bytes.size());
                     }));
    layer = std::min(layer, timed(lines, [](const std::string& line) { ui::log_line(line); }, ui::flush_log_lines));
  }

  ::dup2(saved, 1);
  ::close(saved);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  bench::print({"log lines through the output layer, to a pipe", layer / kLines * 1e9, "ns", "a plain write(2) loop",
                plain / kLines * 1e9, "ratio <= 3"});
  bench::print({"log lines through the output layer, rate", kLines / layer / 1e6, "M/s", "a plain write(2) loop",
                kLines / plain / 1e6, ">= 1 M lines/s"});
  return 0;
}

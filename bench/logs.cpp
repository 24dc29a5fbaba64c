// A finished run's complete log of 1,000,000 events, end to end: `tovrin logs REF` fetches it
// from the fake Kaggle, parses it and prints every line into a pipe; the baseline is curl
// fetching the same answer from the same server and copying its raw bytes into the same pipe.
// Three logs side by side: plain ASCII lines, lines that each carry colour changes (a logger's),
// and lines that each hold letters beyond ASCII (a progress bar, accented words); the last two
// are compared with the plain one, elapsed and CPU time alike. A fourth log, lines full of C1
// controls after the start of a window title, goes through `logs` and `--json logs` beside
// plain lines padded to the same bytes. The fake sends each answer (about 107 MB plain) from
// memory built once, without copying it, with its length; the plain one once more chunked,
// without it. The runs take turns; each figure is a median.
//
//   bench_logs [runs] [events]   (default 5, 1000000)
//   TOVRIN_BIN=path: another tovrin binary (one before a change, say); ONLY_SIDES=digits: only
//   the commands so numbered in `sides` below (0 to 9), for a profile of one of them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/json.h"
#include "figure.h"
#include "process.h"
#include "support/fake_kaggle.h"

namespace {

constexpr const char* REF = "tester/long-run";

enum class Kind { Plain, Colour, BeyondAscii, Controls, PaddedPlain };

/// A line full of C1 controls: the start of a window title, then each of the 32 in UTF-8.
std::string controls_line() {
  std::string out = "\\u001b]0;t";
  for (unsigned c = 0x80; c < 0xA0; ++c) out += std::string("\xc2") + static_cast<char>(c);
  return out + "\\n";
}

/// One line of the log, as JSON's escapes write it.
std::string line(size_t i, Kind kind) {
  const std::string epoch = std::to_string(i % 100 + 1), loss = std::to_string(1000 + i % 9000),
                    accuracy = std::to_string(9000 - i % 9000);
  switch (kind) {
    case Kind::Plain: return "epoch " + epoch + "/100 - loss: 0." + loss + " - accuracy: 0." + accuracy + "\\n";
    case Kind::Colour:
      return "\\u001b[32mINFO\\u001b[0m epoch " + epoch + "/100 - loss: \\u001b[1;33m0." + loss +
             "\\u001b[0m - accuracy: 0." + accuracy + "\\n";
    case Kind::Controls: return controls_line();
    case Kind::PaddedPlain: {
      // As long as the line of controls in the answer's bytes, which hold its two backslashes twice.
      std::string plain = "epoch " + epoch + "/100 - loss: 0." + loss + " - accuracy: 0." + accuracy;
      plain.resize(controls_line().size() - 1, '.');
      return plain + "\\n";
    }
    case Kind::BeyondAscii: {
      const size_t done = i % 11;
      std::string bar;
      for (size_t k = 0; k < 10; ++k) bar += k < done ? "█" : "░";
      return "époque " + epoch + "/100 " + bar + " - perte: 0." + loss + " - précision: 0." + accuracy + " ✓\\n";
    }
  }
  return "";
}

/// ListKernelSessionOutput's answer for a run whose log holds `events` events: the log is a
/// JSON array of events, carried as one text.
std::string answer_with_log(size_t events, Kind kind) {
  std::string log = "[";
  for (size_t i = 0; i < events; ++i) {
    if (i) log += ",";
    log += R"({"stream_name":"stdout","time":)" + std::to_string(12.5 + static_cast<double>(i) * 0.001) +
           R"(,"data":")" + line(i, kind) + R"("})";
  }
  log += "]";
  return base::Json{{"files", base::Json::array()}, {"log", log}, {"nextPageToken", ""}}.dump();
}

/// A reply that sends `answer` from memory, with its length or chunked.
testing_support::Reply reply_of(std::shared_ptr<const std::string> answer, bool announced) {
  testing_support::Reply reply;
  reply.body_pieces = [answer](size_t index) {
    constexpr size_t PIECE = size_t{1} << 20;
    return index * PIECE < answer->size() ? std::string_view(*answer).substr(index * PIECE, PIECE) : std::string_view();
  };
  if (announced) reply.body_pieces_size = answer->size();
  return reply;
}

struct Times {
  double seconds = 0, cpu_seconds = 0;
};

/// A pipe whose reading end a thread drains.
class DrainedPipe {
 public:
  DrainedPipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) std::abort();
    reader_ = std::thread([this] {
      std::vector<char> buf(1 << 16);
      while (::read(fds_[0], buf.data(), buf.size()) > 0) {
      }
    });
  }
  DrainedPipe(const DrainedPipe&) = delete;
  DrainedPipe& operator=(const DrainedPipe&) = delete;
  ~DrainedPipe() {
    ::close(fds_[1]);
    reader_.join();
    ::close(fds_[0]);
  }
  int fd() const { return fds_[1]; }

 private:
  int fds_[2];
  std::thread reader_;
};

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  size_t events = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
  testing_support::FakeKaggle kaggle;
  kaggle.add_kernel({.ref = REF});
  for (const auto& [name, value] : kaggle.env()) ::setenv(name.c_str(), value->c_str(), 1);
  auto home = std::filesystem::temp_directory_path() / ("tovrin-bench-logs-" + std::to_string(::getpid()));
  ::setenv("TOVRIN_CONFIG_DIR", (home / "config").c_str(), 1);
  ::setenv("TOVRIN_DATA_DIR", (home / "data").c_str(), 1);

  const std::string bin = std::getenv("TOVRIN_BIN") ? std::getenv("TOVRIN_BIN") : TOVRIN_BINARY;
  const std::vector<std::string> tovrin = {bin, "logs", REF};
  const std::vector<std::string> tovrin_json = {bin, "--json", "logs", REF};
  const std::vector<std::string> curl = {
      "curl", "-s", "-f", "-u", std::string(kaggle.DEFAULT_USER) + ":" + kaggle.DEFAULT_KEY, "-H",
      "Content-Type: application/json", "-d", R"({"userName": "tester", "kernelSlug": "long-run"})",
      kaggle.url() + "/v1/kernels.KernelsApiService/ListKernelSessionOutput"};
  const std::string what = "logs: " + std::to_string(events / 1000) + "k events fetched, parsed, printed";
  if (!bench::run(tovrin).ok()) {  // against the model's empty log: is the command there at all?
    bench::print_missing(what, "`tovrin logs` failed");
    std::filesystem::remove_all(home);
    return 1;
  }
  const auto plain_answer = std::make_shared<const std::string>(answer_with_log(events, Kind::Plain));
  const std::vector<testing_support::Reply> replies = {
      reply_of(plain_answer, true), reply_of(std::make_shared<const std::string>(answer_with_log(events, Kind::Colour)), true),
      reply_of(std::make_shared<const std::string>(answer_with_log(events, Kind::BeyondAscii)), true)};
  const testing_support::Reply chunked = reply_of(plain_answer, false);
  const testing_support::Reply controls = reply_of(std::make_shared<const std::string>(answer_with_log(events, Kind::Controls)), true),
                               padded = reply_of(std::make_shared<const std::string>(answer_with_log(events, Kind::PaddedPlain)), true);

  // Medians of each command's times, taking turns in every round; nothing when a run failed.
  struct Side {
    const std::vector<std::string>* argv;
    const testing_support::Reply* reply;
    std::vector<double> seconds, cpu;
  };
  std::vector<Side> sides = {{&tovrin, &replies[0], {}, {}}, {&tovrin, &replies[1], {}, {}}, {&tovrin, &replies[2], {}, {}},
                             {&curl, &replies[0], {}, {}},   {&tovrin, &chunked, {}, {}},    {&curl, &chunked, {}, {}},
                             {&tovrin, &padded, {}, {}},     {&tovrin, &controls, {}, {}},   {&tovrin_json, &padded, {}, {}},
                             {&tovrin_json, &controls, {}, {}}};
  bool failed = false;
  for (int round = -1; round < runs && !failed; ++round) {  // one round to warm the caches
    for (Side& side : sides) {
      const char number = static_cast<char>('0' + (&side - sides.data()));
      if (const char* only = std::getenv("ONLY_SIDES"); only && !std::strchr(only, number)) continue;
      kaggle.script("ListKernelSessionOutput", *side.reply);
      DrainedPipe pipe;
      bench::Finished f = bench::run(*side.argv, pipe.fd());
      if (!f.ok()) {
        failed = true;
        break;
      }
      if (round < 0) continue;
      side.seconds.push_back(f.seconds);
      side.cpu.push_back(f.cpu_seconds);
    }
  }
  std::filesystem::remove_all(home);
  if (failed) {
    kaggle.verify();
    bench::print_missing(what, "a run failed");
    return 1;
  }
  auto times = [&](size_t i) { return Times{bench::median(sides[i].seconds), bench::median(sides[i].cpu)}; };
  const Times plain = times(0), colour = times(1), beyond = times(2), curl_plain = times(3), unannounced = times(4),
              curl_chunked = times(5), padded_plain = times(6), c1_controls = times(7), json_padded = times(8),
              json_controls = times(9);
  const auto n = static_cast<double>(events);
  const std::string goal_rate = ">= 1 M lines/s";
  bench::print({what, plain.seconds * 1e3, "ms", "curl copying the raw answer", curl_plain.seconds * 1e3, "-"});
  bench::print({what + ", rate", n / plain.seconds / 1e6, "M/s", "curl's rate", n / curl_plain.seconds / 1e6, goal_rate});
  // The careful reading of colour changes and letters beyond ASCII against the plain log's.
  bench::print({"logs: colour-coded lines, rate", n / colour.seconds / 1e6, "M/s", "plain lines' rate (same run)",
                n / plain.seconds / 1e6, goal_rate});
  bench::print({"logs: lines beyond ASCII, rate", n / beyond.seconds / 1e6, "M/s", "plain lines' rate (same run)",
                n / plain.seconds / 1e6, goal_rate});
  bench::print({"logs: colour-coded lines, CPU time", colour.cpu_seconds * 1e3, "ms", "plain lines' CPU time",
                plain.cpu_seconds * 1e3, "<= 1.5x"});
  bench::print({"logs: lines beyond ASCII, CPU time", beyond.cpu_seconds * 1e3, "ms", "plain lines' CPU time",
                plain.cpu_seconds * 1e3, "<= 1.5x"});
  // C1 controls cost the mask's careful reading and the JSON writer's escapes: against plain
  // lines of the same bytes, through each output.
  bench::print({"logs: lines of C1 controls, rate", n / c1_controls.seconds / 1e6, "M/s", "plain lines, same bytes (same run)",
                n / padded_plain.seconds / 1e6, goal_rate});
  bench::print({"logs: lines of C1 controls, CPU time", c1_controls.cpu_seconds * 1e3, "ms", "plain lines, same bytes",
                padded_plain.cpu_seconds * 1e3, "<= 1.5x"});
  bench::print({"--json logs: plain lines, same bytes, rate", n / json_padded.seconds / 1e6, "M/s", "`logs` of them (same run)",
                n / padded_plain.seconds / 1e6, goal_rate});
  bench::print({"--json logs: lines of C1 controls, rate", n / json_controls.seconds / 1e6, "M/s",
                "--json logs: plain lines, same bytes", n / json_padded.seconds / 1e6, goal_rate});
  bench::print({"--json logs: lines of C1 controls, CPU time", json_controls.cpu_seconds * 1e3, "ms",
                "--json logs: plain lines, same bytes", json_padded.cpu_seconds * 1e3, "<= 1.5x"});
  // Without a length the answer could be one the whole-answer reading took, so the first
  // 64 MiB of the list are held until it is known not to be.
  bench::print({"logs: the same, sent without its length, rate", n / unannounced.seconds / 1e6, "M/s", "curl's rate",
                n / curl_chunked.seconds / 1e6, goal_rate});
  return 0;
}

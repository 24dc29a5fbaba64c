// A finished run's complete log of 1,000,000 events, end to end: `tovrin logs REF` fetches it
// from the fake Kaggle, parses it and prints every line into a pipe; the baseline is curl
// fetching the same answer from the same server and copying its raw bytes into the same pipe.
// The fake sends the answer (about 107 MB) from memory built once, without copying it, once
// with its length and once chunked, without it. The two take turns; each figure is a median.
//
//   bench_logs [runs] [events]   (default 5, 1000000)
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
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

/// ListKernelSessionOutput's answer for a run whose log holds `events` events: the log is a
/// JSON array of events, carried as one text.
std::string answer_with_log(size_t events) {
  std::string log = "[";
  for (size_t i = 0; i < events; ++i) {
    if (i) log += ",";
    log += R"({"stream_name":"stdout","time":)" + std::to_string(12.5 + static_cast<double>(i) * 0.001) +
           R"(,"data":"epoch )" + std::to_string(i % 100 + 1) + "/100 - loss: 0." + std::to_string(1000 + i % 9000) +
           " - accuracy: 0." + std::to_string(9000 - i % 9000) + R"(\n"})";
  }
  log += "]";
  return base::Json{{"files", base::Json::array()}, {"log", log}, {"nextPageToken", ""}}.dump();
}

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

  const std::vector<std::string> tovrin = {TOVRIN_BINARY, "logs", REF};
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
  const auto answer = std::make_shared<const std::string>(answer_with_log(events));
  testing_support::Reply reply;
  reply.body_pieces = [answer](size_t index) {
    constexpr size_t PIECE = size_t{1} << 20;
    return index * PIECE < answer->size() ? std::string_view(*answer).substr(index * PIECE, PIECE) : std::string_view();
  };
  reply.body_pieces_size = answer->size();
  testing_support::Reply chunked = reply;
  chunked.body_pieces_size.reset();

  // Medians of tovrin's and curl's seconds for `answer`, taking turns; nothing when a run failed.
  auto measure = [&](const testing_support::Reply& answer_reply) -> std::optional<std::pair<double, double>> {
    std::vector<double> ours, theirs;
    for (int round = -1; round < runs; ++round) {  // one round to warm the caches
      for (int side = 0; side < 2; ++side) {
        kaggle.script("ListKernelSessionOutput", answer_reply);
        DrainedPipe pipe;
        bench::Finished f = bench::run(side == 0 ? tovrin : curl, pipe.fd());
        if (!f.ok()) return std::nullopt;
        if (round >= 0) (side == 0 ? ours : theirs).push_back(f.seconds);
      }
    }
    return std::make_pair(bench::median(ours), bench::median(theirs));
  };
  auto announced = measure(reply);
  auto unannounced = announced ? measure(chunked) : std::nullopt;
  std::filesystem::remove_all(home);
  if (!announced || !unannounced) {
    kaggle.verify();
    bench::print_missing(what, "a run failed");
    return 1;
  }
  const auto n = static_cast<double>(events);
  auto [s, c] = *announced;
  bench::print({what, s * 1e3, "ms", "curl copying the raw answer", c * 1e3, "-"});
  bench::print({what + ", rate", n / s / 1e6, "M/s", "curl's rate", n / c / 1e6, ">= 1 M lines/s"});
  // Without a length the answer could be one the whole-answer reading took, so the first
  // 64 MiB of the list are held until it is known not to be.
  auto [hs, hc] = *unannounced;
  bench::print({"logs: the same, sent without its length, rate", n / hs / 1e6, "M/s", "curl's rate", n / hc / 1e6,
                ">= 1 M lines/s"});
  return 0;
}

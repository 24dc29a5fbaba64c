// A finished run's log far longer than one answer could once carry (64 MiB) is printed whole
// and in order by the built binary.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "samples.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace big_log_test {
namespace {

using testing_support::Reply;

constexpr std::size_t BLOCKS = 360;
constexpr std::size_t LINES_PER_BLOCK = 1000;  // lines of 200 bytes: about 210 KB a block

// The answer of ListKernelSessionOutput for a log of BLOCKS blocks of events, made as it is
// sent: each block opens with an event naming it, so the order of the blocks shows.
Reply long_log_answer() {
  struct State {
    std::string block_body;
    std::string piece;
  };
  auto state = std::make_shared<State>();
  const std::string text(194, 'x');
  for (std::size_t i = 1; i < LINES_PER_BLOCK; ++i) {
    state->block_body += R"({\"stream_name\": \"stdout\", \"time\": 1.5, \"data\": \")" + text + R"(\\n\"}, )";
  }
  Reply reply;
  reply.body_pieces = [state](std::size_t index) -> std::string_view {
    if (index == 0) return R"({"files": [], "nextPageToken": "", "log": "[)";
    if (index <= BLOCKS) {
      state->piece = R"({\"data\": \"block )" + std::to_string(index) + R"(\\n\"}, )" + state->block_body;
      return state->piece;
    }
    if (index == BLOCKS + 1) return R"({\"data\": \"the end\"}]"})";
    return {};
  };
  return reply;
}

TEST(BigLog, ALogBeyondTheOldAnswerLimitIsPrintedWholeAndInOrder) {
  testing_support::FakeKaggle kaggle;
  testing_support::TempDir home;
  kaggle.add_kernel({.ref = e2e::REF});
  kaggle.script("ListKernelSessionOutput", long_log_answer());
  auto result = testing_support::run_tovrin(
      {"logs", e2e::REF, "--cursor"},
      {.env = testing_support::private_home_env(home.path(), kaggle.env()), .timeout_seconds = 600});
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_GT(result.out.size(), std::size_t{64} << 20);

  // Every line, the blocks in order.
  const std::string line(194, 'x');
  std::size_t lines = 0, next_block = 1, at = 0;
  bool in_order = true;
  while (at < result.out.size()) {
    std::size_t end = result.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "the last line has no line end";
    std::string_view text(result.out.data() + at, end - at);
    if (text.substr(0, 6) == "block ") {
      in_order = in_order && text == "block " + std::to_string(next_block++);
    } else if (text != line) {
      EXPECT_EQ(text, "the end") << "line " << lines;
      EXPECT_EQ(end + 1, result.out.size()) << "lines after the last";
    }
    ++lines;
    at = end + 1;
  }
  EXPECT_TRUE(in_order);
  EXPECT_EQ(next_block, BLOCKS + 1);
  EXPECT_EQ(lines, BLOCKS * LINES_PER_BLOCK + 1);
  const std::string cursor = std::to_string(BLOCKS * LINES_PER_BLOCK + 1);
  EXPECT_TRUE(e2e::has(result.err, "Cursor: " + cursor)) << result.err;
  EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 1u);
}

}  // namespace
}  // namespace big_log_test

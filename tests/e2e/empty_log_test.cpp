// A finished run that printed nothing: Kaggle answers its log as a list of no events, which the
// built binary reports as no log at all, never as a line of text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "e2e/samples.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace empty_log_test {
namespace {

using testing_support::Reply;

TEST(EmptyLogE2E, AListOfNoEventsIsNoLog) {
  const std::string none = "No logs available yet for " + std::string(e2e::REF) + ".\n";
  const std::string cursor = "Cursor: 0  (next time:  --since 0  for only what is new)\n";
  struct Row {
    std::vector<std::string> argv;
    std::string err;
  } rows[] = {
      {{"logs", e2e::REF}, none},
      {{"logs", e2e::REF, "--since", "0", "--cursor"}, none + cursor},
  };
  for (const char* log : {"[]", "\n[ ]\r\n"}) {
    testing_support::FakeKaggle kaggle;
    testing_support::TempDir home;
    kaggle.add_kernel({.ref = e2e::REF});
    const Reply answer = Reply::json({{"files", base::Json::array()}, {"log", log}, {"nextPageToken", ""}});
    const auto env = testing_support::private_home_env(home.path(), kaggle.env());
    for (const auto& row : rows) {
      kaggle.script("ListKernelSessionOutput", answer);
      auto r = testing_support::run_tovrin(row.argv, {.env = env});
      EXPECT_EQ(r.status, 0) << log << r.err;
      EXPECT_EQ(r.out, "") << log;
      EXPECT_EQ(r.err, row.err) << log;
    }

    // JSON mode: the header and the cursor, no {"line"} document.
    kaggle.script("ListKernelSessionOutput", answer);
    auto r = testing_support::run_tovrin({"--json", "logs", e2e::REF, "--cursor"}, {.env = env});
    EXPECT_EQ(r.status, 0) << log << r.err;
    EXPECT_EQ(r.err, none + cursor) << log;
    std::vector<base::Json> docs;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
      docs.push_back(base::json::parse(r.out.substr(at, end - at)));
    }
    ASSERT_EQ(docs.size(), 2u) << log << r.out;
    EXPECT_EQ(docs[0]["data"], base::Json({{"ref", e2e::REF}, {"stream", "ndjson"}, {"follow", false}})) << log;
    EXPECT_EQ(docs[1]["data"], base::Json({{"ref", e2e::REF}, {"cursor", 0}})) << log;
    EXPECT_EQ(kaggle.count("ListKernelSessionOutput"), 3u) << log;
  }
}

}  // namespace
}  // namespace empty_log_test

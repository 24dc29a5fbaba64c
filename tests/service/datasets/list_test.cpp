// Dataset search and listing, page by page, and the shared formatters.
#include "service/datasets/list.h"

#include "fixture.h"

namespace dataset_test {
namespace {

// Dividing by 1024 stops at the largest unit below the value, and only then is the number rounded
// to one decimal.
TEST(FmtSize, OneDecimalAndAUnit) {
  struct Case {
    std::int64_t bytes;
    const char* text;
  };
  // The LL on the first factor makes the whole product 64-bit; 1024 to the fifth is 2^50, which a
  // 32-bit int cannot hold.
  const std::int64_t pb = 1024LL * 1024 * 1024 * 1024 * 1024;
  // 1048575 is one byte short of a megabyte: the unit stays KB and 1023.999 rounds up to "1024.0
  // KB". A negative size is not scaled. The last case multiplies before halving, so the half
  // petabyte survives integer division.
  const Case cases[] = {{0, "0.0 B"},          {1023, "1023.0 B"},       {1024, "1.0 KB"},
                        {1536, "1.5 KB"},      {1048575, "1024.0 KB"},   {1048576, "1.0 MB"},
                        {123456789, "117.7 MB"}, {pb, "1.0 PB"},         {-5, "-5.0 B"},
                        {5 * pb / 2, "2.5 PB"}};
  for (const auto& c : cases) EXPECT_EQ(service::datasets::fmt_size(c.bytes), c.text) << c.bytes;
}

// A zero fraction disappears, any other is padded to six digits (.5 gives .500000) or cut there
// without rounding (.123456789 gives .123456). Z is dropped but another offset is kept. Text that
// is no time stamp comes back unchanged, so an empty string stays empty while an absent value
// becomes a dash.
TEST(FmtLastUpdate, TimeStampsShowAsDateAndTime) {
  EXPECT_EQ(service::datasets::detail::fmt_last_update(std::nullopt), "—");
  EXPECT_EQ(service::datasets::detail::fmt_last_update("2024-05-01T10:00:00.000Z"), "2024-05-01 10:00:00");
  EXPECT_EQ(service::datasets::detail::fmt_last_update("2024-05-01T10:00:00Z"), "2024-05-01 10:00:00");
  EXPECT_EQ(service::datasets::detail::fmt_last_update("2024-05-01T10:00:00.5Z"), "2024-05-01 10:00:00.500000");
  EXPECT_EQ(service::datasets::detail::fmt_last_update("2024-05-01T10:00:00.123456789Z"), "2024-05-01 10:00:00.123456");
  EXPECT_EQ(service::datasets::detail::fmt_last_update("2024-05-01T10:00:00+02:00"), "2024-05-01 10:00:00+02:00");
  EXPECT_EQ(service::datasets::detail::fmt_last_update("yesterday"), "yesterday");
  EXPECT_EQ(service::datasets::detail::fmt_last_update(""), "");
}

class DatasetListTest : public DatasetTest {
 protected:
  // Numbering from 10000 gives every ref the same length, so text order and number order agree. A
  // second call with the same prefix would repeat the same refs.
  void add(int count, const std::string& prefix = "other/weather-") {
    for (int i = 0; i < count; ++i) {
      kaggle.add_dataset({.ref = prefix + std::to_string(10000 + i), .title = "Weather", .total_bytes = 1536,
                          .is_private = false});
    }
  }
  // Counts every listing request of the test so far, not just those of the last call.
  std::size_t pages_asked() { return kaggle.count("ListDatasets"); }
};

TEST_F(DatasetListTest, WalksWholePagesUntilEnough) {
  struct Case {
    int datasets;
    int page_size;
    std::size_t requests;
    std::size_t rows;
  };
  const Case cases[] = {
      {20, 20, 1, 20},   // a full first page is enough
      {40, 25, 2, 25},   // pages 1 and 2, cut to 25
      {7, 20, 1, 7},     // a short page is the last
      {0, 20, 1, 0},     // an empty first page
      {45, 0, 0, 0},     // nothing asked, nothing sent
  };
  for (const auto& c : cases) {
    // A new fake per case starts the request count at zero and leaves no datasets from the case
    // before. The client is declared last, so it is destroyed before the guard and the fake it
    // talks to.
    FakeKaggle fresh;
    testing_support::EnvGuard e;
    fresh.use(e);
    for (int i = 0; i < c.datasets; ++i) fresh.add_dataset({.ref = "o/d-" + std::to_string(100 + i), .is_private = false});
    kaggle::Client cl;
    cl.authenticate();
    auto items = service::datasets::detail::dataset_page(cl, c.page_size, {.search = "d"}).items;
    EXPECT_EQ(fresh.count("ListDatasets"), c.requests) << c.datasets << "/" << c.page_size;
    EXPECT_EQ(items.size(), c.rows) << c.datasets << "/" << c.page_size;
  }
}

// With 25 datasets and 40 wanted, page 1 brings 20 rows and page 2 the last 5; that short page
// ends the walk. Row 20 is therefore the first of page 2.
TEST_F(DatasetListTest, SendsPageNumbersAndTheFilterButNoPageSize) {
  add(25);
  auto items = service::datasets::detail::dataset_page(client(), 40, {.search = "weather"}).items;
  ASSERT_EQ(items.size(), 25u);
  EXPECT_EQ(items[20].ref, "other/weather-10020");  // Kaggle's order kept across pages
  auto asked = kaggle.requests("ListDatasets");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].json(), (base::Json{{"search", "weather"}, {"page", 1}}));
  EXPECT_EQ(asked[1].json(), (base::Json{{"search", "weather"}, {"page", 2}}));
  service::datasets::detail::dataset_page(client(), 20, {.mine = true});
  EXPECT_EQ(kaggle.requests("ListDatasets")[2].json(),
            (base::Json{{"group", "DATASET_SELECTION_GROUP_MY"}, {"page", 1}}));
}

// 1100 datasets would fill 55 pages of 20, so the walk ends at the limit and not for lack of data:
// 50 pages give 1000 rows, though 5000 were wanted.
TEST_F(DatasetListTest, NeverMoreThanFiftyPages) {
  add(1100);
  auto items = service::datasets::detail::dataset_page(client(), 5000, {.search = "weather"}).items;
  EXPECT_EQ(pages_asked(), 50u);
  EXPECT_EQ(items.size(), 1000u);
}

// Pages by number that Kaggle answers alike list each dataset once and end the walk.
TEST_F(DatasetListTest, StopsWherePagesRepeat) {
  // The page has to be full, since a short one would end the walk before a second request could
  // show the repeat.
  base::Json page = base::Json::array();
  for (int i = 0; i < service::datasets::DATASET_PAGE_ITEMS; ++i) page.push_back({{"ref", "o/d-" + std::to_string(i)}});
  kaggle.script("ListDatasets", Reply::json({{"datasets", page}}), 100);
  const auto walked = service::datasets::detail::dataset_page(client(), 200, {.search = "d"});
  EXPECT_EQ(walked.items.size(), static_cast<std::size_t>(service::datasets::DATASET_PAGE_ITEMS));
  EXPECT_TRUE(walked.repeated);
  EXPECT_EQ(pages_asked(), 2u);
  kaggle.forget_scripts();
}

TEST_F(DatasetListTest, RowsOfTheSearchAndTheOwnList) {
  kaggle.add_dataset({.ref = "tester/my-data", .title = "Mine", .total_bytes = 123456789});
  kaggle.add_dataset({.ref = "other/weather", .title = "Weather", .total_bytes = 1536, .is_private = false});
  auto found = service::datasets::search_datasets("weather").rows;
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(service::datasets::to_json(found[0]).dump(),
            R"({"ref":"other/weather","title":"Weather","size":"1.5 KB","last_update":"2024-05-01 10:00:00"})");
  auto mine = service::datasets::list_my_datasets().rows;
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0], (service::datasets::DatasetRow{"tester/my-data", "Mine", "117.7 MB", "2024-05-01 10:00:00"}));

  // A reply without size or time still makes a row: the size counts as zero bytes and the time
  // shows as a dash.
  kaggle.script("ListDatasets", Reply::json({{"datasets", {{{"ref", "a/b"}, {"title", "Bare"}}}}}));
  EXPECT_EQ(service::datasets::search_datasets("bare").rows, (std::vector<service::datasets::DatasetRow>{{"a/b", "Bare", "0.0 B", "—"}}));
}

}  // namespace
}  // namespace dataset_test

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "state/paths.h"
#include "state_fixture.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using state_testing::CwdGuard;
using IndexTest = state_testing::StateTest;

TEST_F(IndexTest, NoFileIsAnEmptyIndexAndCreatesNothing) {
  EXPECT_EQ(state::paths::list_datasets(), Json::object());
  EXPECT_EQ(state::paths::get_dataset_record("a/b"), std::nullopt);
  EXPECT_FALSE(state::paths::remove_dataset_record("a/b"));
  EXPECT_EQ(state::paths::list_local_uploads(), Json::object());
  EXPECT_EQ(state::paths::get_local_upload("a/b"), std::nullopt);
  EXPECT_FALSE(state::paths::remove_local_upload("a/b"));
  EXPECT_FALSE(state::paths::forget_local_upload("a/b"));
  EXPECT_EQ(state::paths::find_upload_by_path("/x"), std::nullopt);
  EXPECT_FALSE(fs::exists(cfg));
}

TEST_F(IndexTest, RecordingKeepsPositionsAndRemovingLastLeavesEmptyObject) {
  state::paths::record_dataset("a/one", "/d/one");
  EXPECT_EQ(file("datasets.json"), "{\n  \"a/one\": {\n    \"path\": \"/d/one\"\n  }\n}");
  state::paths::record_dataset("b/two", "/d/two");
  state::paths::record_dataset("a/one", "/d/again");
  EXPECT_EQ(state::paths::list_datasets().dump(), R"({"a/one":{"path":"/d/again"},"b/two":{"path":"/d/two"}})");
  EXPECT_EQ(state::paths::get_dataset_record("a/one"), Json::object({{"path", "/d/again"}}));
  EXPECT_EQ(state::paths::get_dataset_record("A/one"), std::nullopt);
  EXPECT_TRUE(state::paths::remove_dataset_record("a/one"));
  EXPECT_TRUE(state::paths::remove_dataset_record("b/two"));
  EXPECT_EQ(file("datasets.json"), "{}");
}

TEST_F(IndexTest, UploadRecordsAndForget) {
  state::paths::record_local_upload("me/x", "/f/x", "x");
  state::paths::record_local_upload("me/y", "/f/\u00e9", "y");
  state::paths::record_local_upload("me/z", "/f/z", "z");
  EXPECT_NE(file("local_uploads.json").find("\"/f/\\u00e9\""), std::string::npos);
  EXPECT_EQ(state::paths::get_local_upload("me/y"), Json::object({{"local_path", "/f/\u00e9"}, {"slug", "y"}}));
  EXPECT_TRUE(state::paths::forget_local_upload("me/y"));
  EXPECT_FALSE(state::paths::forget_local_upload("me/y"));
  EXPECT_EQ(state::paths::list_local_uploads().dump(),
            R"({"me/x":{"local_path":"/f/x","slug":"x"},"me/z":{"local_path":"/f/z","slug":"z"}})");
}

TEST_F(IndexTest, DamagedFilesAreLeftAloneUntilTheNextRecording) {
  for (const char* damaged : {"", "{\"me/x\": ", "\xEF\xBB\xBF{}"}) {
    put("local_uploads.json", damaged);
    EXPECT_EQ(state::paths::get_local_upload("me/x"), std::nullopt);
    EXPECT_FALSE(state::paths::forget_local_upload("me/x"));
    EXPECT_FALSE(state::paths::remove_local_upload("me/x"));
    EXPECT_EQ(file("local_uploads.json"), damaged);
  }
  state::paths::record_local_upload("me/new", "/n", "new");
  EXPECT_EQ(state::paths::list_local_uploads(), Json::object({{"me/new", {{"local_path", "/n"}, {"slug", "new"}}}}));

  put("datasets.json", "{\"a/b\": {\"path\": \"\xC3\x28\"}}");
  EXPECT_THROW(state::paths::list_datasets(), base::UnicodeDecodeError);
  put("local_uploads.json", "{\"a/b\": \"\xFF\"}");
  EXPECT_THROW(state::paths::forget_local_upload("a/b"), base::UnicodeDecodeError);
}

TEST_F(IndexTest, NonObjectDocuments) {
  put("datasets.json", "[\"a/b\"]");
  EXPECT_EQ(state::paths::list_datasets(), Json::array({"a/b"}));
  EXPECT_THROW(state::paths::get_dataset_record("a/b"), base::TypeError);
  EXPECT_THROW(state::paths::record_dataset("a/b", "/x"), base::TypeError);
  EXPECT_FALSE(state::paths::remove_dataset_record("a/b"));
  EXPECT_EQ(file("datasets.json"), "[\"a/b\"]");
  put("local_uploads.json", "7");
  EXPECT_THROW(state::paths::find_upload_by_path("/x"), base::TypeError);
  EXPECT_FALSE(state::paths::forget_local_upload("a/b"));
}

TEST_F(IndexTest, ForgetNeverCreatesTheFolderAndRemoveDoes) {
  Json idx = Json::object({{"me/x", {{"local_path", "/x"}, {"slug", "x"}}}});
  // The file vanished between a listing and the removal: nothing to do.
  EXPECT_FALSE(state::paths::forget_local_upload("me/x"));
  EXPECT_FALSE(fs::exists(cfg));
  state::paths::detail::save_uploads_index(idx);
  EXPECT_EQ(state_testing::mode_of(cfg), 0700u);
  EXPECT_TRUE(state::paths::remove_local_upload("me/x"));
  EXPECT_EQ(file("local_uploads.json"), "{}");
}

TEST_F(IndexTest, FindUploadByPath) {
  fs::create_directories(home / "data" / "images");
  fs::create_directory_symlink(home / "data" / "images", home / "pics");
  CwdGuard cwd(home);
  state::paths::record_local_upload("me/first", (home / "data/images/").string(), "first");
  state::paths::record_local_upload("me/second", (home / "data" / "images").string(), "second");
  state::paths::record_local_upload("me/linked", "~/pics/more/", "linked");
  state::paths::record_local_upload("me/gone", (home / "deleted").string(), "gone");
  struct Row {
    const char* query;
    std::optional<std::string> want;
  } rows[] = {
      {"~/data/images", "me/first"},  // "~", trailing slash on the record side, first entry wins
      {"data/images/", "me/first"},   // relative to the working directory
      {"pics", "me/first"},           // through the link to the recorded target
      {"data/images/more", "me/linked"},  // a record made through the link matches the target
      {"deleted", "me/gone"},         // folders need not exist
      {"Data/Images", std::nullopt},  // case matters
  };
  for (const auto& r : rows) {
    auto found = state::paths::find_upload_by_path(r.query);
    EXPECT_EQ(found ? std::optional(found->first) : std::nullopt, r.want) << r.query;
  }
  EXPECT_EQ(state::paths::find_upload_by_path("~/data/images")->second["slug"], "first");
}

TEST_F(IndexTest, FindUploadByPathFailsOnBadRecordBeforeAMatch) {
  put("local_uploads.json", R"({"me/bad": {"slug": "s"}, "me/ok": {"local_path": "/ok", "slug": "ok"}})");
  EXPECT_THROW(state::paths::find_upload_by_path("/ok"), base::TypeError);
  put("local_uploads.json", R"({"me/ok": {"local_path": "/ok", "slug": "ok"}, "me/bad": 3})");
  EXPECT_EQ(state::paths::find_upload_by_path("/ok")->first, "me/ok");
}

}  // namespace

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "state/paths.h"
#include "support/folder_swap.h"
#include "state_fixture.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using state_testing::CwdGuard;
using IndexTest = state_testing::StateTest;
using state::paths::DatasetRecord;
using state::paths::UploadRecord;

TEST_F(IndexTest, NoFileIsAnEmptyIndexAndCreatesNothing) {
  EXPECT_TRUE(state::paths::list_datasets().empty());
  EXPECT_EQ(state::paths::get_dataset_record("a/b"), std::nullopt);
  EXPECT_FALSE(state::paths::remove_dataset_record("a/b"));
  EXPECT_TRUE(state::paths::list_local_uploads().empty());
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
  EXPECT_EQ(state::paths::list_datasets(),
            (std::vector<DatasetRecord>{{"a/one", "/d/again"}, {"b/two", "/d/two"}}));
  EXPECT_EQ(state::paths::get_dataset_record("a/one"), (DatasetRecord{"a/one", "/d/again"}));
  EXPECT_EQ(state::paths::get_dataset_record("A/one"), std::nullopt);
  EXPECT_TRUE(state::paths::remove_dataset_record("a/one"));
  EXPECT_TRUE(state::paths::remove_dataset_record("b/two"));
  EXPECT_EQ(file("datasets.json"), "{}");
}

// A dataset downloaded into several folders keeps each in its entry, "path" the latest, which is
// all a reader of one folder reads; an entry of one folder is written as it always was.
TEST_F(IndexTest, ADatasetKeepsEveryFolderItWasDownloadedInto) {
  const std::string one_folder = "{\n  \"a/one\": {\n    \"path\": \"/d/B\",\n    \"files_recorded\": true\n  }\n}";
  state::paths::record_dataset_folder("a/one", "/d/A");
  state::paths::record_dataset("b/two", "/d/two");
  state::paths::record_dataset_folder("a/one", "/d/B");
  state::paths::record_dataset_folder("a/one", "/d/A");  // pulled again: the latest, in its place
  EXPECT_EQ(state::paths::list_datasets(),
            (std::vector<DatasetRecord>{{"a/one", "/d/A"}, {"a/one", "/d/B"}, {"b/two", "/d/two"}}));
  EXPECT_EQ(state::paths::get_dataset_record("a/one"), (DatasetRecord{"a/one", "/d/A"}));
  EXPECT_TRUE(state::paths::forget_dataset_folder("a/one", "/d/A"));
  EXPECT_FALSE(state::paths::forget_dataset_folder("a/one", "/d/A"));
  EXPECT_EQ(state::paths::get_dataset_record("a/one"), (DatasetRecord{"a/one", "/d/B"}));
  EXPECT_TRUE(state::paths::remove_dataset_record("b/two"));
  EXPECT_EQ(file("datasets.json"), one_folder);
  EXPECT_TRUE(state::paths::forget_dataset_folder("a/one", "/d/B"));
  EXPECT_EQ(file("datasets.json"), "{}");

  // A hand's list: what is no folder text is passed over, a folder named twice counts once.
  put("datasets.json", R"({"c/d": {"path": "/d/2", "folders": ["/d/1", 7, "", "/d/1"]}, "e/f": {"folders": "/d/3"}})");
  EXPECT_EQ(state::paths::list_datasets(), (std::vector<DatasetRecord>{{"c/d", "/d/1"}, {"c/d", "/d/2"}, {"e/f", ""}}));
}

TEST_F(IndexTest, UploadRecordsAndForget) {
  state::paths::record_local_upload("me/y", "/f/old", "y");
  state::paths::record_local_upload("me/x", "/f/x", "x");
  state::paths::record_local_upload("me/y", "/f/\u00e9", "y");  // the latest goes last
  state::paths::record_local_upload("me/z", "/f/z", "z");
  EXPECT_EQ(state::paths::list_local_uploads(), (std::vector<UploadRecord>{
                                                    {"me/x", "/f/x", "x"}, {"me/y", "/f/\u00e9", "y"}, {"me/z", "/f/z", "z"}}));
  EXPECT_NE(file("local_uploads.json").find("\"/f/\\u00e9\""), std::string::npos);
  EXPECT_EQ(state::paths::get_local_upload("me/y"), (UploadRecord{"me/y", "/f/\u00e9", "y"}));
  EXPECT_TRUE(state::paths::forget_local_upload("me/y"));
  EXPECT_FALSE(state::paths::forget_local_upload("me/y"));
  EXPECT_EQ(state::paths::list_local_uploads(),
            (std::vector<UploadRecord>{{"me/x", "/f/x", "x"}, {"me/z", "/f/z", "z"}}));
}

// A damaged uploads index is left alone by reads; an upload's reading or recording keeps it
// aside under a free name that says so, never over an earlier one, before writing anew.
TEST_F(IndexTest, DamagedFilesAreLeftAloneUntilTheNextRecording) {
  const std::vector<std::string> damages = {"", "{\"me/x\": ", "\xEF\xBB\xBF{}", "[]", "{\"a/b\": \"\xFF\"}"};
  for (const char* damaged : {"", "{\"me/x\": ", "\xEF\xBB\xBF{}"}) {
    put("local_uploads.json", damaged);
    EXPECT_EQ(state::paths::get_local_upload("me/x"), std::nullopt);
    EXPECT_FALSE(state::paths::forget_local_upload("me/x"));
    EXPECT_FALSE(state::paths::remove_local_upload("me/x"));
    EXPECT_EQ(file("local_uploads.json"), damaged);
  }
  for (std::size_t i = 0; i < damages.size(); ++i) {
    put("local_uploads.json", damages[i]);
    const std::string aside =
        i == 0 ? "local_uploads.damaged.json" : "local_uploads.damaged-" + std::to_string(i + 1) + ".json";
    if (i % 2 == 0) {
      EXPECT_EQ(state::paths::record_local_upload("me/new", "/n", "new"), cfg / aside);
    } else {
      EXPECT_EQ(state::paths::uploads_of_folder("/n").kept_aside, cfg / aside);
      EXPECT_FALSE(fs::exists(cfg / "local_uploads.json"));
    }
    EXPECT_EQ(file(aside), damages[i]) << i;
  }
  EXPECT_EQ(state::paths::list_local_uploads(), (std::vector<UploadRecord>{{"me/new", "/n", "new"}}));
  EXPECT_EQ(state::paths::uploads_of_folder("/n").kept_aside, std::nullopt);

  put("datasets.json", "{\"a/b\": {\"path\": \"\xC3\x28\"}}");
  EXPECT_THROW(state::paths::list_datasets(), base::UnicodeDecodeError);
  put("local_uploads.json", "{\"a/b\": \"\xFF\"}");
  EXPECT_THROW(state::paths::forget_local_upload("a/b"), base::UnicodeDecodeError);
}

TEST_F(IndexTest, NonObjectDocuments) {
  put("datasets.json", "[\"a/b\"]");
  EXPECT_TRUE(state::paths::list_datasets().empty());
  EXPECT_THROW(state::paths::get_dataset_record("a/b"), base::TypeError);
  EXPECT_FALSE(state::paths::remove_dataset_record("a/b"));
  EXPECT_EQ(file("datasets.json"), "[\"a/b\"]");
  // A recording keeps it aside and starts afresh.
  EXPECT_EQ(state::paths::record_dataset("a/b", "/x"), cfg / "datasets.damaged.json");
  EXPECT_EQ(file("datasets.damaged.json"), "[\"a/b\"]");
  EXPECT_EQ(state::paths::list_datasets(), (std::vector<DatasetRecord>{{"a/b", "/x"}}));
  put("local_uploads.json", "7");
  EXPECT_THROW(state::paths::find_upload_by_path("/x"), base::TypeError);
  EXPECT_FALSE(state::paths::forget_local_upload("a/b"));
}

// The new index replaces a damaged one only in the folder it was kept aside in: a configuration
// folder swapped for a link to another meanwhile keeps that one's index as it is.
TEST_F(IndexTest, ADamagedIndexIsReplacedOnlyInTheFolderItWasKeptIn) {
  const std::string theirs = R"({"USER/IDX": {"path": "/u"}})";
  put("datasets.json", "{bad");
  tmp.write("other/datasets.json", theirs);
  testing_support::SwapFolderOnceKept swap(cfg, tmp / "cfg.real", tmp / "other");
  EXPECT_THROW(state::paths::record_dataset("a/b", "/x"), base::OsError);
  EXPECT_EQ(tmp.read("other/datasets.json"), theirs);
  EXPECT_EQ(tmp.read("cfg.real/datasets.json"), "{bad");
}

TEST_F(IndexTest, DamagedEntriesReadWithEmptyFields) {
  put("datasets.json", R"({"a/b": 3, "c/d": {"path": 7}, "e/f": {"path": "/ok"}})");
  EXPECT_EQ(state::paths::list_datasets(),
            (std::vector<DatasetRecord>{{"a/b", ""}, {"c/d", ""}, {"e/f", "/ok"}}));
  EXPECT_EQ(state::paths::get_dataset_record("a/b"), (DatasetRecord{"a/b", ""}));
  put("local_uploads.json", R"({"me/x": {"local_path": "/x", "slug": 5}, "me/y": null})");
  EXPECT_EQ(state::paths::list_local_uploads(), (std::vector<UploadRecord>{{"me/x", "/x", ""}, {"me/y", "", ""}}));
  EXPECT_EQ(state::paths::find_upload_by_path("/x"), (UploadRecord{"me/x", "/x", ""}));
}

// Whatever byte a records file is cut at, an upload reads it as damaged, keeps every byte of
// it aside and goes on from an empty index.
TEST_F(IndexTest, ARecordsFileCutAtAnyByteIsKeptAside) {
  state::paths::record_local_upload("me/x", "/f/x", "x");
  state::paths::record_local_upload("me/\u00e9", "/f/\u00e9", "y");
  const std::string whole = file("local_uploads.json");
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    put("local_uploads.json", whole.substr(0, cut));
    const auto found = state::paths::uploads_of_folder("/f/x");
    EXPECT_EQ(found.kept_aside, cfg / "local_uploads.damaged.json") << cut;
    EXPECT_TRUE(found.records.empty()) << cut;
    EXPECT_EQ(file("local_uploads.damaged.json"), whole.substr(0, cut));
    fs::remove(cfg / "local_uploads.damaged.json");
  }
  put("local_uploads.json", whole);
  EXPECT_EQ(state::paths::uploads_of_folder("/f/x").records, (std::vector<UploadRecord>{{"me/x", "/f/x", "x"}}));
}

// A folder's uploads in file order, the latest last; entries of any other shape are named and
// passed over, and stay in the file.
TEST_F(IndexTest, UploadsOfAFolder) {
  const std::string index = R"({"a/b": 7, "c/d": null, "e/f": [], "g/h": "/f/x", "i/j": true, "k/l": {"local_path": 5},)"
                            R"( "me/one": {"local_path": "/f/x/", "slug": "one"}, "m/n": {}, "o/p": {"local_path": ""},)"
                            R"( "me/other": {"local_path": "/f/y", "slug": "other"}, "me/two": {"local_path": "/f/x"}})";
  put("local_uploads.json", index);
  const auto found = state::paths::uploads_of_folder("/f/x");
  EXPECT_EQ(found.file, cfg / "local_uploads.json");
  EXPECT_EQ(found.records, (std::vector<UploadRecord>{{"me/one", "/f/x/", "one"}, {"me/two", "/f/x", ""}}));
  EXPECT_EQ(found.damaged, (std::vector<std::string>{"a/b", "c/d", "e/f", "g/h", "i/j", "k/l", "m/n", "o/p"}));
  EXPECT_EQ(found.kept_aside, std::nullopt);
  state::paths::record_local_upload("me/one", "/f/x", "one");
  EXPECT_EQ(state::paths::uploads_of_folder("/f/x").records.back().ref, "me/one");
  EXPECT_EQ(state::paths::list_local_uploads().size(), 11u);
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
    EXPECT_EQ(found ? std::optional(found->ref) : std::nullopt, r.want) << r.query;
  }
  EXPECT_EQ(state::paths::find_upload_by_path("~/data/images")->slug, "first");
}

TEST_F(IndexTest, FindUploadByPathFailsOnBadRecordBeforeAMatch) {
  put("local_uploads.json", R"({"me/bad": {"slug": "s"}, "me/ok": {"local_path": "/ok", "slug": "ok"}})");
  EXPECT_THROW(state::paths::find_upload_by_path("/ok"), base::TypeError);
  put("local_uploads.json", R"({"me/ok": {"local_path": "/ok", "slug": "ok"}, "me/bad": 3})");
  EXPECT_EQ(state::paths::find_upload_by_path("/ok")->ref, "me/ok");
}

}  // namespace

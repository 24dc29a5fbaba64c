// Uploading a folder as a dataset: census, the metadata file's placement and restore, what is
// sent (and what never is), and refused uploads.
#include "service/datasets/upload.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <thread>

#include "base/error.h"
#include "base/exit.h"
#include "base/file.h"
#include "base/private_dir.h"
#include "fixture.h"
#include "kaggle/archive.h"
#include "kaggle/errors.h"
#include "service/datasets/folder.h"
#include "service/datasets/metadata.h"
#include "support/failure.h"
#include "support/left_behind.h"
#include "ui/json.h"

namespace dataset_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* META = "dataset-metadata.json";

std::string generated(const std::string& title, const std::string& ref) {
  return "{\n  \"title\": \"" + title + "\",\n  \"id\": \"" + ref +
         "\",\n  \"licenses\": [\n    {\n      \"name\": \"other\"\n    }\n  ]\n}";
}

TEST(CleanSlug, LowerCaseAndDashes) {
  EXPECT_EQ(service::datasets::clean_slug("My Data_Set 2"), "my-data-set-2");
  EXPECT_EQ(service::datasets::clean_slug(" ÉTÉ_İ "), "-été-i\u0307-");
  EXPECT_EQ(service::datasets::clean_slug("ΟΔΟΣ data"), "οδος-data");
  EXPECT_EQ(service::datasets::clean_slug("a.b!c"), "a.b!c");
}

TEST(DatasetMetadataText, ExactBytesWithEscapes) {
  EXPECT_EQ(service::datasets::dataset_metadata_text("my-data", "tester/my-data"), generated("my-data", "tester/my-data"));
  EXPECT_EQ(service::datasets::dataset_metadata_text("Caf\u00e9 \"x\"", "u/s"), generated("Caf\\u00e9 \\\"x\\\"", "u/s"));
}

TEST(DatasetCensus, CountsFilesFoldersAndBytes) {
  testing_support::TempDir dir;
  dir.write("a.txt", "12345");
  dir.write("images/x.png", "123");
  dir.write("images/sub/y.png", "12");
  dir.write("labels/z.txt", "1");
  dir.write(".hidden", "1234");
  dir.write(META, "{}");
  dir.write("labels/deep/dataset-metadata.json", "{}");
  fs::create_directories(dir / "empty");
  fs::create_symlink(dir / "images", dir / "linked");  // counted as a folder, not entered
  auto census = service::datasets::dataset_census(dir.path());
  EXPECT_EQ(census, (service::datasets::FolderCensus{5, {"empty", "images", "labels", "linked"}, 15}));
  EXPECT_EQ(service::datasets::to_json(census).dump(), R"({"files":5,"dirs":["empty","images","labels","linked"],"bytes":15})");

  testing_support::TempDir empty;
  EXPECT_EQ(service::datasets::dataset_census(empty.path()), (service::datasets::FolderCensus{0, {}, 0}));
  EXPECT_THROW(service::datasets::dataset_census(empty / "missing"), base::OsError);
}

class UploadTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    folder = dir / "my data";
    dir.write("my data/a.csv", "a,b\n");
    dir.write("my data/images/x.png", "X");
    dir.write("my data/images/sub/y.png", "YY");
  }

  std::string upload(const service::datasets::UploadOptions& options = {}) {
    return service::datasets::detail::upload_local_dataset(client(), folder, "My Data_Set 2", options);
  }

  /// Names of the files that arrived, and of the entries of each arrived archive.
  std::vector<std::string> arrived() {
    std::vector<std::string> names;
    for (const auto& up : kaggle.uploads()) {
      names.push_back(up.name);
      if (up.name.size() > 4 && up.name.substr(up.name.size() - 4) == ".zip") {
        testing_support::TempDir unpack;
        unpack.write("a.zip", up.bytes);
        for (const auto& f : kaggle::archive::extract_zip(unpack / "a.zip", unpack / "out").files) {
          names.push_back(up.name + ":" + f.lexically_relative(unpack / "out").string());
        }
      }
    }
    return names;
  }

  fs::path folder;
};

TEST_F(UploadTest, NewPrivateDatasetWithSubfoldersAsArchives) {
  EXPECT_EQ(upload(), "tester/my-data-set-2");
  EXPECT_EQ(arrived(), (std::vector<std::string>{"a.csv", "images.zip", "images.zip:sub/y.png", "images.zip:x.png"}));
  auto create = kaggle.requests("CreateDataset");
  ASSERT_EQ(create.size(), 1u);
  auto body = create[0].json();
  EXPECT_EQ(body["ownerSlug"], "tester");
  EXPECT_EQ(body["slug"], "my-data-set-2");
  EXPECT_EQ(body["title"], "my-data-set-2");  // read from the metadata placed in the folder
  EXPECT_EQ(body["licenseName"], "other");
  EXPECT_EQ(body["isPrivate"], true);
  EXPECT_EQ(body["files"].size(), 2u);
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 0u);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / META)));
  EXPECT_EQ(kaggle.dataset("tester/my-data-set-2")->title, "my-data-set-2");
}

TEST_F(UploadTest, NewVersionCarriesTheNote) {
  kaggle.add_dataset({.ref = "tester/my-data-set-2"});
  upload({.title = "", .update = true});
  upload({.title = "Weather 2024", .update = true, .version_note = "More rows"});
  auto versions = kaggle.requests("CreateDatasetVersion");
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].json()["datasetSlug"], "my-data-set-2");
  EXPECT_EQ(versions[0].json()["body"]["versionNotes"], "Updated via tovrin");
  EXPECT_EQ(versions[1].json()["body"]["versionNotes"], "More rows");
  EXPECT_EQ(kaggle.count("CreateDataset"), 0u);
}

TEST_F(UploadTest, EscapingLinksAndCredentialsStayBehind) {
  dir.write("secret/kaggle.json", R"({"username":"u","key":"k"})");
  dir.write("secret/private.txt", "private");
  dir.write("my data/kaggle.json", "{}");
  dir.write("my data/images/kaggle.json", "{}");
  fs::create_symlink(dir / "secret/private.txt", folder / "leak.txt");
  fs::create_symlink(dir / "secret", folder / "images/leakdir");
  fs::create_symlink(dir / "secret/private.txt", folder / "images/leak.txt");
  fs::create_symlink(folder / "a.csv", folder / "images/same.csv");  // stays inside: sent
  fs::create_symlink(dir / "nowhere", folder / "broken");
  upload();
  EXPECT_EQ(arrived(), (std::vector<std::string>{"a.csv", "images.zip", "images.zip:same.csv",
                                                 "images.zip:sub/y.png", "images.zip:x.png"}));
  for (const auto& up : kaggle.uploads()) EXPECT_EQ(up.bytes.find("private"), std::string::npos) << up.name;
  const std::string out = cap.out();
  for (const char* line : {"Not uploaded: 'leak.txt' (a link to a place outside the folder)",
                           "Not uploaded: 'images/leakdir' (a link to a place outside the folder)",
                           "Not uploaded: 'images/leak.txt' (a link to a place outside the folder)",
                           "Not uploaded: 'kaggle.json' (Kaggle credentials are never uploaded)",
                           "Not uploaded: 'images/kaggle.json' (Kaggle credentials are never uploaded)",
                           "Not uploaded: 'broken' (a link to nothing)"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

TEST_F(UploadTest, InJsonModeNothingReachesStandardOutput) {
  ui::set_json();
  fs::create_symlink(dir / "elsewhere.txt", folder / "leak.txt");
  EXPECT_EQ(upload(), "tester/my-data-set-2");
  EXPECT_EQ(cap.out(), "");
  EXPECT_NE(cap.err().find("Not uploaded: 'leak.txt'"), std::string::npos);
}

TEST_F(UploadTest, TheUsersOwnMetadataComesBackByteForByte) {
  const std::string mine = "{\r\n  \"title\": \"Mine — caf\xc3\xa9\"\r\n}\r\n";
  dir.write("my data/dataset-metadata.json", mine);
  ::chmod((folder / META).c_str(), 0640);
  upload({.title = "Caf\u00e9 data"});
  EXPECT_EQ(dir.read("my data/dataset-metadata.json"), mine);
  struct stat st {};
  ::stat((folder / META).c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(kaggle.requests("CreateDataset")[0].json()["title"], "Caf\u00e9 data");
  EXPECT_FALSE(fs::exists(service::datasets::MetadataPlacement::backup_path(folder)));
}

TEST_F(UploadTest, RefusedUploadsFailAndPutTheFolderBack) {
  const std::string mine = "{\"title\": \"mine\"}";
  dir.write("my data/dataset-metadata.json", mine);
  struct Case {
    const char* name;
    const char* target;
    Reply reply;
    const char* failure;
    int times = 1;
  };
  const Case cases[] = {
      {"an error in the answer", "CreateDataset",
       Reply::json({{"ref", ""}, {"status", ""}, {"error", "The requested title is already in use."}}),
       "KaggleError: The requested title is already in use."},
      {"a status other than ok", "CreateDataset", Reply::json({{"ref", "tester/x"}, {"status", "failed"}}),
       "KaggleError: Kaggle did not accept the dataset (status 'failed')"},
      {"a refused file", "/upload/", Reply::error(400, "Bad upload"), "HTTPError: 400 Bad Request: Bad upload"},
      {"a server error", "CreateDataset", Reply::error(500, "Internal error"),
       "HTTPError: 500 Internal Server Error: Internal error"},
      // Ten tries, each a send and a question of how much arrived.
      {"an upload that gives up", "/upload/", Reply::error(503, "Backend Error"),
       "HTTPError: 503 Service Unavailable: Backend Error", 20},
  };
  for (const auto& c : cases) {
    kaggle.script(c.target, c.reply, c.times);
    EXPECT_EQ(testing_support::failure_text([&] { upload(); }), c.failure) << c.name;
    kaggle.verify();
    EXPECT_EQ(dir.read("my data/dataset-metadata.json"), mine) << c.name;
  }
  EXPECT_FALSE(kaggle.dataset("tester/my-data-set-2").has_value());
  try {
    kaggle.script("CreateDataset", Reply::json({{"status", ""}, {"error", "Title already in use"}}));
    upload();
    FAIL();
  } catch (const kaggle::Rejected& e) {
    EXPECT_STREQ(e.what(), "Title already in use");
  }
}

TEST_F(UploadTest, AFailedUploadRemovesTheGeneratedFile) {
  kaggle.script("CreateDataset", Reply::error(500, "Internal error"));
  EXPECT_THROW(upload(), kaggle::HttpError);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / META)));
}

TEST_F(UploadTest, CtrlCPutsTheUsersFileBack) {
  dir.write("my data/dataset-metadata.json", "mine");
  kaggle.script("StartBlobUpload", Reply::json({{"token", "t"}, {"createUrl", kaggle.url() + "/upload/t"}}).after(10));
  // Ctrl-C lands while the server holds the first file's upload open.
  std::thread press([this] {
    EXPECT_TRUE(kaggle.wait_for("StartBlobUpload"));
    base::signals::raise_interrupt();
  });
  EXPECT_THROW(upload(), base::Abort);
  press.join();
  base::signals::clear();
  EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "mine");
  EXPECT_EQ(kaggle.count("CreateDataset"), 0u);
}

TEST_F(UploadTest, AMetadataLinkIsPutBackAsALink) {
  dir.write("shared-meta.json", "{\"title\": \"shared\"}");
  fs::create_symlink("../shared-meta.json", folder / META);
  upload();
  ASSERT_TRUE(fs::is_symlink(folder / META));
  EXPECT_EQ(fs::read_symlink(folder / META), "../shared-meta.json");
  EXPECT_EQ(dir.read("shared-meta.json"), "{\"title\": \"shared\"}");  // never written through
}

TEST_F(UploadTest, ASlugThatIsNoRefPartIsRefusedBeforeAnythingIsWritten) {
  for (const char* slug : {"", "../up", "a/b", "-lead", "caf\u00e9"}) {
    EXPECT_THROW(service::datasets::detail::upload_local_dataset(client(), folder, slug, {}), base::ValueError) << slug;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / META)));
  EXPECT_EQ(kaggle.uploads().size(), 0u);
}

TEST_F(UploadTest, UnreadableMetadataStopsBeforeAnythingIsWritten) {
  dir.write("my data/dataset-metadata.json", "\xff\xfe not text");
  EXPECT_THROW(upload(), base::UnicodeDecodeError);
  EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "\xff\xfe not text");
  EXPECT_EQ(kaggle.uploads().size(), 0u);
}

TEST_F(UploadTest, ACopyLeftByACrashIsPutBackFirst) {
  dir.write("my data/dataset-metadata.json", "mine\n");
  fs::path backup = service::datasets::MetadataPlacement::backup_path(folder);
  std::string kept;
  {
    service::datasets::MetadataPlacement placement(folder, "generated");
    kept = base::file::read(backup);
    EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "generated");
  }
  // As if the process had died with the generated file in place: the copy is still outside.
  dir.write("my data/dataset-metadata.json", "generated");
  base::file::write_atomic(backup, kept);
  {
    service::datasets::MetadataPlacement placement(folder, "generated again");
    EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "generated again");
  }
  EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "mine\n");
  EXPECT_FALSE(fs::exists(backup));
  EXPECT_NE(cap.out().find("from an upload that did not finish"), std::string::npos);
}

// An upload killed with the generated file in the folder: the next upload of the folder puts
// back what was there before — and leaves alone a file the user has written since. While the
// killed upload still runs, nothing is touched.
TEST_F(UploadTest, WhatAKilledUploadLeftInTheFolderIsPutRight) {
  const std::string placed = service::datasets::dataset_metadata_text("my-data-set-2", "tester/my-data-set-2");
  struct Case {
    const char* name;
    std::optional<std::string> before;   ///< the user's file before the killed upload
    std::optional<std::string> written;  ///< the user's file written after the kill
    std::optional<std::string> after;    ///< the file once the next upload is done
    const char* told;                    ///< the warning; "" for none
    bool set_aside = false;              ///< the earlier file kept in the configuration folder
  } cases[] = {
      {"no file of the user's", std::nullopt, std::nullopt, std::nullopt, ", left by an upload that did not finish"},
      {"the user's file", "mine\n", std::nullopt, "mine\n", " from an upload that did not finish"},
      {"a file written since", std::nullopt, "new\n", "new\n", ""},
      {"the user's file, replaced since", "mine\n", "newer\n", "newer\n",
       " as it is: it changed after an upload that did not finish. The file that upload had set aside is kept at ",
       true},
  };
  const fs::path file = folder / META;
  const fs::path backup = service::datasets::MetadataPlacement::backup_path(folder);
  const fs::path earlier = fs::path(backup).replace_extension(".earlier.json");
  kaggle.add_dataset({.ref = "tester/my-data-set-2"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fs::remove(earlier);
    if (c.before) dir.write("my data/dataset-metadata.json", *c.before);
    testing_support::ForkedHolder upload_in_flight([&] {
      service::datasets::MetadataPlacement placement(folder, placed);
      testing_support::hold_here();
    });
    EXPECT_EQ(dir.read("my data/dataset-metadata.json"), placed);
    EXPECT_FALSE(service::datasets::detail::restore_abandoned_placement(folder));  // it still runs
    EXPECT_EQ(dir.read("my data/dataset-metadata.json"), placed);

    upload_in_flight.kill();
    if (c.written) dir.write("my data/dataset-metadata.json", *c.written);
    const std::size_t shown = cap.out().size();
    upload({.update = true});
    const std::string told = cap.out().substr(shown);
    if (*c.told) {
      EXPECT_NE(told.find(file.string() + c.told), std::string::npos) << told;
    } else {
      EXPECT_EQ(told.find("did not finish"), std::string::npos) << told;
    }
    if (c.after) {
      EXPECT_EQ(dir.read("my data/dataset-metadata.json"), *c.after);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
    EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "my-data-set-2");
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(fs::exists(earlier), c.set_aside);
    if (c.set_aside) {
      EXPECT_NE(base::file::read(earlier).find("mine\\n"), std::string::npos);
    }
  }
}

// The archives of an upload that was killed (as large as the folder) go from the temporary
// folder at the next upload; those of an upload still running stay.
TEST_F(UploadTest, AKilledUploadsArchivesAreSwept) {
  testing_support::TempDir tmp;
  env.set("TMPDIR", tmp.path().string());
  fs::create_directories(tmp / "tovrin-upload-notes");
  auto upload_in_flight = [] {
    return [] {
      base::file::PrivateDir scratch("tovrin-upload-");
      std::ofstream(scratch.path() / "images.zip") << "PK\x03\x04 part of an archive";
      testing_support::hold_here();
    };
  };
  testing_support::ForkedHolder(upload_in_flight()).kill();
  testing_support::ForkedHolder running(upload_in_flight());
  auto entries = [&] {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()));
  };
  ASSERT_EQ(entries(), 3u);
  upload();
  EXPECT_EQ(entries(), 2u);  // the running one's and the user's
  EXPECT_TRUE(fs::exists(tmp / "tovrin-upload-notes"));
  running.kill();
  upload({.update = true});
  EXPECT_EQ(entries(), 1u);
}

// A folder of the user's in the temporary folder, with the archive folders' form of name, was
// not made by an upload: the next upload leaves it, and what is in it, alone.
TEST_F(UploadTest, AUsersFolderNamedLikeAnArchiveFolderSurvives) {
  testing_support::TempDir tmp;
  env.set("TMPDIR", tmp.path().string());
  tmp.write("tovrin-upload-notes1/n.txt", "mine");
  upload();
  EXPECT_EQ(tmp.read("tovrin-upload-notes1/n.txt"), "mine");
}

}  // namespace
}  // namespace dataset_test

// Uploading a folder as a dataset: census, the metadata file's placement and restore, what is
// sent (and what never is), and refused uploads.
#include "service/datasets/upload.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "base/exit.h"
#include "base/file.h"
#include "base/json.h"
#include "base/private_dir.h"
#include "base/temp.h"
#include "base/project_files.h"
#include "fixture.h"
#include "kaggle/archive.h"
#include "kaggle/errors.h"
#include "service/datasets/files.h"
#include "service/failures.h"
#include "service/datasets/folder.h"
#include "service/datasets/metadata.h"
#include "support/failure.h"
#include "state/identity.h"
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

// The census counts what the upload sends: every file at any depth but the top-level
// descriptions, a linked folder inside as its archive holds it.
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
  fs::create_symlink(dir / "images", dir / "linked");  // sent as an archive of what it leads to
  auto census = service::datasets::dataset_census(dir.path());
  EXPECT_EQ(census, (service::datasets::FolderCensus{8, {"empty", "images", "labels", "linked"}, 22}));
  EXPECT_EQ(service::datasets::to_json(census).dump(), R"({"files":8,"dirs":["empty","images","labels","linked"],"bytes":22})");

  testing_support::TempDir empty;
  EXPECT_EQ(service::datasets::dataset_census(empty.path()), (service::datasets::FolderCensus{0, {}, 0}));
  EXPECT_THROW(service::datasets::dataset_census(empty / "missing"), base::OsError);
}

class UploadTest : public DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    // Archives in a folder of the test's own: no other test's upload sweeps them.
    env.set("TMPDIR", scratch.path().string());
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
          names.push_back(up.name + ":" + f.name);
        }
      }
    }
    return names;
  }

  /// An upload of `where` killed with its generated `text` in place: the file and its record stay
  /// behind, and their lock is free.
  static void leave_killed_placement(const fs::path& where, const std::string& text) {
    testing_support::ForkedHolder placing(
        [&] {
          service::datasets::MetadataPlacement placement(where, text);
          testing_support::hold_here();
        },
        {where, state::identity::config_dir()});
    placing.kill();
  }

  /// The warnings shown once the output held `from` characters.
  std::vector<std::string> warnings_since(std::size_t from) const {
    static constexpr std::string_view glyph = "⚠  ";
    std::vector<std::string> lines;
    std::istringstream in(cap.out().substr(from));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(glyph, 0) == 0) lines.push_back(line.substr(glyph.size()));
    }
    return lines;
  }

  /// Every entry below `where`, links not followed: a file's size, a link's target, "/" for a
  /// folder. Sizes, not bytes, so that a large sparse file is never read.
  static std::map<std::string, std::string> entries_below(const fs::path& where) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(where)) {
      const std::string name = e.path().lexically_relative(where).string();
      if (e.is_symlink()) {
        out[name] = "-> " + fs::read_symlink(e.path()).string();
      } else {
        out[name] = e.is_directory() ? "/" : std::to_string(e.file_size());
      }
    }
    return out;
  }

  /// A sparse file of `size` bytes at `path`: as long as a real one, at no cost on disk.
  static void make_sparse(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream{path};
    fs::resize_file(path, size);
  }

  testing_support::TempDir scratch;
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

// Kaggle's access token stays behind in either of its files, at any depth and in any case, as
// its key file does, and so does a link of another name to one. The folders Kaggle's client
// leaves out (.git, .cache, .huggingface) stay behind at any depth, named in one line, and a
// link of another name to them or into them stays too. The census counts exactly what arrives.
TEST_F(UploadTest, TokensAndTheFoldersKagglesClientLeavesOutStayBehind) {
  const std::string token = "KGAT_0123456789abcdef0123456789abcdef";
  dir.write("my data/.kaggle/access_token", token);
  dir.write("my data/images/access_token.txt", token);
  dir.write("my data/images/sub/Access_Token", token);
  fs::create_symlink(folder / ".kaggle/access_token", folder / "images/notes.txt");
  dir.write("my data/.git/config", "[remote] url = https://" + token + "@example.com");
  dir.write("my data/.cache/x", "cached");
  dir.write("my data/images/.cache/huggingface/token", "hf_0123456789");
  dir.write("my data/images/sub/.huggingface/token", "hf_0123456789");
  dir.write("my data/images/.git", "gitdir: ../.git");  // a file of that name is no folder: it goes
  fs::create_symlink(folder / "images/.cache", folder / "hub");  // other names for what stays behind
  fs::create_symlink(folder / "images/sub/.huggingface/token", folder / "images/hf.txt");
  const auto census = service::datasets::dataset_census(folder);

  upload();
  EXPECT_EQ(arrived(), (std::vector<std::string>{".kaggle.zip", "a.csv", "images.zip", "images.zip:.git",
                                                 "images.zip:sub/y.png", "images.zip:x.png"}));
  for (const auto& up : kaggle.uploads()) {
    EXPECT_EQ(up.bytes.find("KGAT_"), std::string::npos) << up.name;
    EXPECT_EQ(up.bytes.find("hf_"), std::string::npos) << up.name;
  }
  // a.csv, images/.git, images/x.png, images/sub/y.png: the four files that arrived.
  EXPECT_EQ(census, (service::datasets::FolderCensus{4, {".kaggle", "images"}, 4 + 15 + 1 + 2}));
  EXPECT_EQ(warnings_since(0),
            (std::vector<std::string>{"Not uploaded: '.kaggle/access_token' (Kaggle credentials are never uploaded)",
                                      "Not uploaded: 'hub' (a link to a place Kaggle's own client leaves out)",
                                      "Not uploaded: 'images/access_token.txt' (Kaggle credentials are never uploaded)",
                                      "Not uploaded: 'images/hf.txt' (a link to a place Kaggle's own client leaves out)",
                                      "Not uploaded: 'images/notes.txt' (Kaggle credentials are never uploaded)",
                                      "Not uploaded: 'images/sub/Access_Token' (Kaggle credentials are never uploaded)"}));
  EXPECT_NE(cap.out().find("ℹ  Not uploaded, as Kaggle's own client leaves such folders out: '.cache', '.git', "
                           "'images/.cache', 'images/sub/.huggingface'\n"),
            std::string::npos)
      << cap.out();
}

// Another name for a credential file carries the same secret: a hard link of any name, at any
// depth, to each file Kaggle's client reads credentials from (KAGGLE_API_TOKEN and
// KAGGLE_CONFIG_DIR pointing elsewhere), or to a file the upload leaves out by its name, in a
// folder Kaggle's client leaves out too, and a link inside the folder to one of those, stay
// behind with the same warning, which names one named like an access token without it. The
// census agrees.
TEST_F(UploadTest, EveryNameOfACredentialFileStaysBehind) {
  const std::string token = "KGAT_0123456789abcdef0123456789abcdef";
  client();  // signed in already: the files below are only what the folder must not send
  env.set("HOME", home.path().string());
  env.set("KAGGLE_API_TOKEN", (dir / "elsewhere/token.txt").string());
  env.set("KAGGLE_CONFIG_DIR", (dir / "elsewhere/config").string());
  dir.write("elsewhere/token.txt", token);
  dir.write("elsewhere/config/kaggle.json", R"({"username": "tester", "key": "KGAT_aaaaaaaaaaaaaaaaaaaaaaaa1"})");
  home.write(".kaggle/access_token", "KGAT_bbbbbbbbbbbbbbbbbbbbbbbb2");
  home.write(".kaggle/access_token.txt", "KGAT_cccccccccccccccccccccccc3");
  home.write(".kaggle/kaggle.json", R"({"username": "tester", "key": "KGAT_dddddddddddddddddddddddd4"})");
  dir.write("my data/images/sub/access_token", "KGAT_eeeeeeeeeeeeeeeeeeeeeeee5");
  dir.write("my data/.git/access_token", "KGAT_ffffffffffffffffffffffff6");
  dir.write("my data/images/.cache/kaggle.json", R"({"username": "tester", "key": "KGAT_gggggggggggggggggggg7"})");
  const std::vector<std::pair<fs::path, std::string>> links = {
      {dir / "elsewhere/token.txt", "api.txt"},
      {dir / "elsewhere/config/kaggle.json", "cfg.json"},
      {home / ".kaggle/access_token", "images/at.txt"},
      {home / ".kaggle/access_token.txt", "images/sub/att.txt"},
      {home / ".kaggle/kaggle.json", "images/home.json"},
      {folder / "images/sub/access_token", "aaa.txt"},  // listed before the file named as one
      {folder / "images/sub/access_token", "images/sub/zz.txt"},
      {folder / ".git/access_token", "images/git.txt"},
      {folder / "images/.cache/kaggle.json", "cache.json"},
      {dir / "elsewhere/token.txt", "KGAT_0a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d"},  // named like a token: named without it
  };
  for (const auto& [target, name] : links) fs::create_hard_link(target, folder / name);
  fs::create_symlink(folder / "aaa.txt", folder / "images/soft.txt");
  const auto census = service::datasets::dataset_census(folder);

  upload();
  EXPECT_EQ(arrived(), (std::vector<std::string>{"a.csv", "images.zip", "images.zip:sub/y.png", "images.zip:x.png"}));
  for (const auto& up : kaggle.uploads()) EXPECT_EQ(up.bytes.find("KGAT_"), std::string::npos) << up.name;
  EXPECT_EQ(census, (service::datasets::FolderCensus{3, {"images"}, 4 + 1 + 2}));
  std::vector<std::string> expected;
  for (const char* name : {"***", "aaa.txt", "api.txt", "cache.json", "cfg.json", "images/at.txt", "images/git.txt",
                           "images/home.json", "images/soft.txt", "images/sub/access_token", "images/sub/att.txt",
                           "images/sub/zz.txt"}) {
    expected.push_back(std::string("Not uploaded: '") + name + "' (Kaggle credentials are never uploaded)");
  }
  EXPECT_EQ(warnings_since(0), expected);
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

  // A file saved in its place during the upload is the user's newest: the link stays gone.
  kaggle.add_dataset({.ref = "tester/my-data-set-2"});
  kaggle.during("CreateDatasetVersion", [&](const auto&) { dir.write("my data/dataset-metadata.json", "saved\n"); });
  upload({.update = true});
  EXPECT_FALSE(fs::is_symlink(folder / META));
  EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "saved\n");
  EXPECT_EQ(dir.read("shared-meta.json"), "{\"title\": \"shared\"}");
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

// A dataset-metadata.json longer than any document of the user's is refused before it is read
// and before anything is written or sent: no placement, no record. The record of a killed
// upload's file is kept, not lost, when the user's new file is the one refused.
TEST_F(UploadTest, AMetadataFileOverTheCapIsRefusedAndTheFolderStaysAsItWas) {
  const std::size_t cap = base::PROJECT_DOCUMENT_MAX_BYTES;
  const fs::path file = folder / META;
  const fs::path backup = service::datasets::MetadataPlacement::backup_path(folder);
  const fs::path earlier = fs::path(backup).replace_extension(".earlier.json");
  for (const bool after_a_kill : {false, true}) {
    SCOPED_TRACE(after_a_kill ? "after a killed upload" : "the user's file");
    if (after_a_kill) {
      dir.write("my data/dataset-metadata.json", "mine\n");
      leave_killed_placement(folder, service::datasets::dataset_metadata_text("my-data-set-2", "tester/my-data-set-2"));
    }
    fs::remove(file);
    make_sparse(file, cap + 1);
    const auto before = entries_below(folder);
    EXPECT_EQ(testing_support::failure_text([&] { upload(); }),
              "OSError: Cannot read " + file.string() + ": longer than " + std::to_string(cap) + " bytes");
    EXPECT_EQ(entries_below(folder), before);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_EQ(kaggle.uploads().size(), 0u);
    EXPECT_EQ(kaggle.count("CreateDataset"), 0u);
    if (after_a_kill) {
      EXPECT_EQ(base::json::parse(base::file::read(earlier)).at("text"), "mine\n");
    }
  }
}

// A record in upload-backups longer than any record a placement writes is refused unread. The
// folder's own record stops the upload, naming it, and stays for the user; another folder's is
// passed over and stays too.
TEST_F(UploadTest, ARecordOverTheCapIsRefusedWithoutLosingIt) {
  const fs::path backup = service::datasets::MetadataPlacement::backup_path(folder);
  const fs::path others = backup.parent_path() / "0123456789abcdef.json";
  const std::size_t cap = service::datasets::BACKUP_RECORD_MAX_BYTES;
  dir.write("my data/dataset-metadata.json", "mine\n");
  make_sparse(backup, cap + 1);
  make_sparse(others, cap + 1);
  const auto before = entries_below(folder);
  EXPECT_EQ(testing_support::failure_text([&] { upload(); }),
            "OSError: A copy of " + (folder / META).string() + " kept by an earlier upload could not be put back "
            "(Cannot read " + backup.string() + ": longer than " + std::to_string(cap) + " bytes); it is at " +
                backup.string());
  EXPECT_EQ(entries_below(folder), before);
  EXPECT_EQ(fs::file_size(backup), cap + 1);
  EXPECT_EQ(kaggle.uploads().size(), 0u);

  fs::remove(backup);  // the user has dealt with it
  upload();
  EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "mine\n");
  EXPECT_EQ(fs::file_size(others), cap + 1);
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

// A save of dataset-metadata.json while the upload's own file is in the folder is the user's
// newest: it stays, told once, however the upload ends, and the file from before is dropped.
// Without a save the folder comes back as it was.
TEST_F(UploadTest, ASaveDuringTheUploadIsKept) {
  enum class Ending { Sent, Refused, ScopeLeft };
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::optional<std::string> saved;  ///< written while the generated file is in the folder
    Ending ending;
  } cases[] = {
      {"the user's file, no save", "mine\n", std::nullopt, Ending::Sent},
      {"no file, no save", std::nullopt, std::nullopt, Ending::Sent},
      {"the user's file, saved over", "mine\n", "saved\n", Ending::Sent},
      {"no file, one saved", std::nullopt, "saved\n", Ending::Sent},
      {"saved over, the upload refused", "mine\n", "saved\n", Ending::Refused},
      {"saved over, the placement's scope left", "mine\n", "saved\n", Ending::ScopeLeft},
  };
  const fs::path file = folder / META;
  const fs::path backups = service::datasets::MetadataPlacement::backup_path(folder).parent_path();
  kaggle.add_dataset({.ref = "tester/my-data-set-2"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.before) dir.write("my data/dataset-metadata.json", *c.before);
    auto save = [&] {
      EXPECT_NE(dir.read("my data/dataset-metadata.json"), c.before.value_or(""));  // the generated one
      if (c.saved) dir.write("my data/dataset-metadata.json", *c.saved);
    };
    const std::size_t shown = cap.out().size();
    if (c.ending == Ending::ScopeLeft) {
      service::datasets::MetadataPlacement placement(folder, "generated");
      save();
    } else {
      kaggle.during("CreateDatasetVersion", [&](const auto&) { save(); });
      if (c.ending == Ending::Refused) {
        kaggle.script("CreateDatasetVersion", Reply::error(500, "Internal error"));
        EXPECT_THROW(upload({.update = true}), kaggle::HttpError);
      } else {
        upload({.update = true});
      }
      kaggle.verify();
    }
    const std::optional<std::string> after = c.saved ? c.saved : c.before;
    if (after) {
      EXPECT_EQ(dir.read("my data/dataset-metadata.json"), *after);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
    }
    EXPECT_EQ(warnings_since(shown),
              c.saved ? std::vector<std::string>{"dataset-metadata.json in " + folder.string() +
                                                 " changed during the upload: kept your version as it is."}
                      : std::vector<std::string>{});
    for (const auto& kept : fs::directory_iterator(backups)) {
      EXPECT_NE(kept.path().extension(), ".json") << kept.path();
    }
  }
}

// A killed upload's generated file in a folder moved or copied since is known as tovrin's by
// its bytes, never taken for the user's file. Moved, the user's file comes back in the new
// place; copied, the copy goes, the warning names where the user's file is kept, and the first
// folder gets it back at its own next upload.
TEST_F(UploadTest, AKilledUploadsFileIsKnownInAMovedOrCopiedFolder) {
  enum class Then { Moved, Copied, MovedAndOldNameUsedFirst };
  struct Case {
    const char* name;
    std::optional<std::string> before;  ///< the user's file before the killed upload
    Then then;
  } cases[] = {
      {"moved, the user's file", "mine\n", Then::Moved},
      {"moved, no file of the user's", std::nullopt, Then::Moved},
      {"copied, the user's file", "mine\n", Then::Copied},
      {"moved, then a new folder of the old name uploaded first", "mine\n", Then::MovedAndOldNameUsedFirst},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "up" + std::to_string(++row);
    const fs::path up = dir / name, there = dir / (name + "-there");
    dir.write(name + "/a.csv", "a\n");
    if (c.before) dir.write(name + "/dataset-metadata.json", *c.before);
    const std::string placed = service::datasets::dataset_metadata_text(name, "tester/" + name);
    leave_killed_placement(up, placed);
    const fs::path record = service::datasets::MetadataPlacement::backup_path(up);
    ASSERT_TRUE(fs::exists(record));
    auto upload_of = [&](const fs::path& where, const std::string& slug) {
      const std::size_t shown = cap.out().size();
      service::datasets::detail::upload_local_dataset(client(), where, slug, {});
      return warnings_since(shown);
    };
    const fs::path moved_file = there / META;
    const std::string put_back = c.before ? "Put back " + moved_file.string() + " from an upload that did not finish"
                                          : "Removed " + moved_file.string() + ", left by an upload that did not finish";
    switch (c.then) {
      case Then::Moved:
        fs::rename(up, there);
        EXPECT_EQ(upload_of(there, name + "-moved"), std::vector<std::string>{put_back});
        EXPECT_FALSE(fs::exists(record));
        break;
      case Then::Copied:
        fs::copy(up, there, fs::copy_options::recursive);
        EXPECT_EQ(upload_of(there, name + "-moved"),
                  std::vector<std::string>{"Removed " + moved_file.string() +
                                           ", left by an upload that did not finish. The file that upload had set "
                                           "aside is kept at " + record.string()});
        EXPECT_FALSE(fs::exists(fs::symlink_status(moved_file)));
        EXPECT_EQ(upload_of(up, name + "-first"),
                  std::vector<std::string>{"Put back " + (up / META).string() + " from an upload that did not finish"});
        EXPECT_EQ(dir.read(name + "/dataset-metadata.json"), *c.before);
        continue;
      case Then::MovedAndOldNameUsedFirst: {
        fs::rename(up, there);
        dir.write(name + "/a.csv", "a\n");
        const auto told = upload_of(up, name + "-first");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Kept " + (up / META).string() + " as it is", 0), 0u) << told[0];
        EXPECT_EQ(upload_of(there, name + "-moved"), std::vector<std::string>{put_back});
        break;
      }
    }
    if (c.before) {
      EXPECT_EQ(dir.read(name + "-there/dataset-metadata.json"), *c.before);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(moved_file)));
    }
  }
}

// Uploads of one folder killed twice, the user writing the file anew after each: every
// recovery keeps the file its killed upload had set aside under a name of its own, named in its
// warning, and none is written over.
TEST_F(UploadTest, EveryFileAKilledUploadSetAsideKeepsItsOwnName) {
  kaggle.add_dataset({.ref = "tester/my-data-set-2"});
  const std::string prefix = "Kept " + (folder / META).string() +
                             " as it is: it changed after an upload that did not finish. The file that upload had "
                             "set aside is kept at ";
  auto set_aside_text = [](const fs::path& kept) {
    return base::json::parse(base::file::read(kept)).at("text").get<std::string>();
  };
  dir.write("my data/dataset-metadata.json", "first\n");
  std::vector<std::pair<fs::path, std::string>> kept;  // where, and the user's file it holds
  const std::pair<std::string, std::string> rounds[] = {{"first\n", "second\n"}, {"second\n", "third\n"}};
  for (const auto& [earlier, next] : rounds) {
    SCOPED_TRACE(next);
    leave_killed_placement(folder, service::datasets::dataset_metadata_text("my-data-set-2", "tester/my-data-set-2"));
    dir.write("my data/dataset-metadata.json", next);
    const std::size_t shown = cap.out().size();
    upload({.update = true});
    const auto told = warnings_since(shown);
    ASSERT_EQ(told.size(), 1u);
    ASSERT_EQ(told[0].rfind(prefix, 0), 0u) << told[0];
    kept.emplace_back(told[0].substr(prefix.size()), earlier);
    EXPECT_EQ(dir.read("my data/dataset-metadata.json"), next);
  }
  EXPECT_NE(kept[0].first, kept[1].first);
  for (const auto& [where, text] : kept) EXPECT_EQ(set_aside_text(where), text) << where;
}

// A put-back of the user's link killed between the making of the link and its rename leaves
// the link in a scratch folder that the record of what tovrin made names: the next upload of
// the folder sweeps it and puts the link back. A folder of the user's that merely looks like
// the scratch folder stays.
TEST_F(UploadTest, ALinkPutBackKilledMidwayLeavesNothingForGood) {
  dir.write("shared-meta.json", "{\"title\": \"shared\"}");
  fs::create_symlink("../shared-meta.json", folder / META);
  dir.write(fs::path("my data") / (std::string(service::datasets::PUT_BACK_SCRATCH_PREFIX) + "Ab12Cd") / "n.txt",
            "mine");
  const auto before = entries_below(folder);
  testing_support::ForkedHolder putting_back([&] {
    service::datasets::detail::set_before_link_rename(testing_support::hold_here);
    service::datasets::MetadataPlacement placement(folder, "generated");
    placement.restore();
  });
  EXPECT_EQ(dir.read("my data/dataset-metadata.json"), "generated");  // the link is not in place yet
  EXPECT_GT(entries_below(folder).size(), before.size());
  putting_back.kill();

  upload();
  EXPECT_EQ(entries_below(folder), before);
  EXPECT_EQ(dir.read("shared-meta.json"), "{\"title\": \"shared\"}");
}

// The archives of an upload that was killed (as large as the folder) go from the temporary
// folder at the next upload; those of an upload still running stay.
TEST_F(UploadTest, AKilledUploadsArchivesAreSwept) {
  testing_support::TempDir tmp;
  env.set("TMPDIR", tmp.path().string());
  fs::create_directories(tmp / "tovrin-upload-notes");
  auto upload_in_flight = [&] {
    std::vector<fs::path> before;
    for (const auto& e : fs::directory_iterator(tmp.path())) before.push_back(e.path());
    return [&tmp, before] {
      // A hung attempt that was forked again may have begun its folder: start without it.
      for (const auto& e : fs::directory_iterator(tmp.path())) {
        if (std::find(before.begin(), before.end(), e.path()) == before.end()) fs::remove_all(e.path());
      }
      base::file::PrivateDir scratch("tovrin-upload-");
      std::ofstream(scratch.path() / "images.zip") << "PK\x03\x04 part of an archive";
      scratch.own(scratch.path() / "images.zip");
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

// A forked child that hung is killed and forked again: the second attempt starts from what the
// test set up, without the scratch folder the first may have begun.
void drop_earlier_attempt(const fs::path& where) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(where, ec)) {
    if (service::datasets::is_download_scratch(e.path().filename().string())) fs::remove_all(e.path());
  }
}

// Before the folder is listed, what the record proves tovrin left in it goes, at any depth: the
// temp file of a killed write and a killed download's scratch folder with part of its archive.
// What a live process still writes stays where it is and is not sent. Things of the same forms
// of name that no record accounts for are the user's: sent, and named in one warning. A
// withheld file (a notebook's undo copy) is never sent, and nothing is said of it.
TEST_F(UploadTest, WhatTovrinLeftGoesAndItsLookalikesAreSentWithOneWarning) {
  const fs::path killed_temp = testing_support::killed_write_temp(folder / "images/model.bin");
  testing_support::ForkedHolder([&] {
    drop_earlier_attempt(folder);
    base::file::PrivateDir scratch(folder, std::string(service::datasets::DOWNLOAD_SCRATCH_PREFIX));
    std::ofstream(scratch.path() / "weather.zip") << "PK\x03\x04 part of an archive";
    scratch.own(scratch.path() / "weather.zip");
    testing_support::hold_here();
  }).kill();
  testing_support::LiveWrite live(folder / "log.txt");
  dir.write("my data/notes.csv.a03jq5efe0.tmp", "mine");
  dir.write("my data/images/.tovrin-download-Ab12Cd/part.zip", "mine too");
  dir.write("my data/.a.ipynb.tovrin-undo", "{}");
  const auto before = entries_below(folder);
  ASSERT_EQ(std::count_if(before.begin(), before.end(),
                          [](const auto& e) { return e.first.starts_with(".tovrin-download-") && e.second == "/"; }),
            1)
      << "the kill left no scratch folder";

  upload({.withheld = {folder / ".a.ipynb.tovrin-undo"}});
  EXPECT_EQ(arrived(), (std::vector<std::string>{"a.csv", "images.zip", "images.zip:.tovrin-download-Ab12Cd/part.zip",
                                                 "images.zip:sub/y.png", "images.zip:x.png",
                                                 "notes.csv.a03jq5efe0.tmp"}));
  const std::string live_name = live.temp().filename().string();
  EXPECT_EQ(warnings_since(0),
            (std::vector<std::string>{"Not uploaded: '" + live_name + "' (tovrin is still writing it)",
                                      "Uploading as your own files, though named like tovrin's temporary ones (nothing "
                                      "shows tovrin left them): 'images/.tovrin-download-Ab12Cd', "
                                      "'notes.csv.a03jq5efe0.tmp'"}));
  auto after = entries_below(folder);
  EXPECT_FALSE(fs::exists(killed_temp));
  EXPECT_TRUE(std::none_of(after.begin(), after.end(),
                           [](const auto& e) { return e.first.starts_with(".tovrin-download-"); }));
  EXPECT_TRUE(fs::exists(live.temp()));
  EXPECT_EQ(dir.read("my data/notes.csv.a03jq5efe0.tmp"), "mine");
  EXPECT_EQ(dir.read("my data/images/.tovrin-download-Ab12Cd/part.zip"), "mine too");

  // Once its writer is gone, the next upload takes it too.
  live.kill();
  upload({.update = true});
  EXPECT_FALSE(fs::exists(live.temp()));
}

// A killed download's scratch folder in which the user put something since: the sweep takes what
// the download made there, and leaves the folder with the user's file in it; the upload names the
// folder and sends none of it.
TEST_F(UploadTest, AScratchFolderHoldingTheUsersFileStaysAndIsNamed) {
  testing_support::ForkedHolder([&] {
    drop_earlier_attempt(folder / "images");
    base::file::PrivateDir scratch(folder / "images", std::string(service::datasets::DOWNLOAD_SCRATCH_PREFIX));
    std::ofstream(scratch.path() / "weather.zip") << "PK\x03\x04 an archive";
    scratch.own(scratch.path() / "weather.zip");
    fs::create_directories(scratch.path() / "unpacked/raw");
    std::ofstream(scratch.path() / "unpacked/raw/train.csv") << "a,b";
    scratch.own(scratch.path() / "unpacked/raw/train.csv");
    testing_support::hold_here();
  }).kill();
  fs::path scratch;
  for (const auto& e : fs::directory_iterator(folder / "images")) {
    if (service::datasets::is_download_scratch(e.path().filename().string())) scratch = e.path();
  }
  ASSERT_FALSE(scratch.empty()) << "the kill left no scratch folder";
  dir.write(scratch / "mine.txt", "mine");

  upload();
  EXPECT_EQ(arrived(), (std::vector<std::string>{"a.csv", "images.zip", "images.zip:sub/y.png", "images.zip:x.png"}));
  EXPECT_EQ(warnings_since(0), std::vector<std::string>{"Not uploaded: 'images/" + scratch.filename().string() +
                                                        "' (a folder tovrin left, holding things tovrin did not put "
                                                        "there: left as it is)"});
  EXPECT_EQ(entries_below(scratch), (std::map<std::string, std::string>{{"mine.txt", "4"}}));
}

// Whether a slug is taken is asked as Kaggle's own client asks it, and read from the status:
// an answer means taken, 404 free; a refused sign-in ends as one does, and any other failure
// says nothing of the slug.
TEST_F(UploadTest, ASlugInUseIsAnAnswerToTheStatusRequest) {
  kaggle.add_dataset({.ref = "tester/weather-data"});
  kaggle.add_dataset({.ref = "other/weather-data"});
  auto in_use = [&](const std::string& slug) { return service::datasets::detail::dataset_in_use(client(), slug); };
  EXPECT_EQ(in_use("weather-data"), "tester/weather-data");
  EXPECT_EQ(in_use("weather-more"), std::nullopt);
  EXPECT_EQ(kaggle.requests("GetDatasetStatus").back().json(),
            (base::Json{{"ownerSlug", "tester"}, {"datasetSlug", "weather-more"}}));
  struct Case {
    const char* name;
    Reply reply;
    int times;
    const char* failure;  ///< "" when the slug reads as free
  } cases[] = {
      {"not found", Reply::error(404, "Not found"), 1, ""},
      {"a server error", Reply::error(500, "Internal error"), 1, "HTTPError: 500 Internal Server Error: Internal error"},
      {"a refused request", Reply::error(400, "Bad request"), 1, "HTTPError: 400 Bad Request: Bad request"},
      {"a forbidden one", Reply::error(403, "Permission denied"), 1, "HTTPError: 403 Forbidden: Permission denied"},
      {"no answer at all", Reply::dropped(), 3, "ConnectionError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kaggle.script("GetDatasetStatus", c.reply, c.times);
    if (*c.failure) {
      const std::string failure = testing_support::failure_text([&] { in_use("weather-data"); });
      EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << failure;
    } else {
      EXPECT_EQ(in_use("weather-data"), std::nullopt);
    }
    kaggle.verify();
  }
  kaggle.script("GetDatasetStatus", Reply::error(401, "Unauthenticated"));
  EXPECT_THROW(in_use("weather-data"), service::SignInRefused);
  EXPECT_THROW(in_use("../up"), base::ValueError);
}

// The rules Kaggle holds a new dataset's slug and title to, and a version's slug to: nothing is
// refused that Kaggle takes.
TEST(KaggleNames, SlugsAndTitlesKaggleTakes) {
  const std::string fifty(50, 'a');
  struct Case {
    std::string slug;
    bool new_dataset, taken;
  } slugs[] = {
      {"abcdef", true, true},          {fifty, true, true},      {"my-data-2", true, true},
      {"abcde", true, false},          {fifty + "a", true, false}, {"my.data", true, false},
      {"my_data", true, false},        {"My-data", true, false}, {"caf\u00e9-data", true, false},
      {"", true, false},               {"iris", false, true},    {fifty + "a", false, true},
      {"my.data", false, false},       {"", false, false},
      // Kaggle makes no slug with "-" at either end.
      {"-abcdef", true, false},        {"abcdef-", true, false}, {"------", true, false},
      {"-iris", false, false},         {"iris-", false, false},  {"a-b", false, true},
  };
  for (const auto& c : slugs) {
    EXPECT_EQ(service::datasets::kaggle_takes_slug(c.slug, c.new_dataset), c.taken) << c.slug << " " << c.new_dataset;
  }
  struct Title {
    std::string title;
    bool taken;
  } titles[] = {
      {"Daten\u20ac", true},  // 6 characters in 8 bytes
      {"Data \u00e9", true}, {std::string(50, 'T'), true}, {"Data", false}, {"Data\u20ac", false},
      {std::string(51, 'T'), false}, {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                                     "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                                     "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},
  };
  for (const auto& c : titles) EXPECT_EQ(service::datasets::kaggle_takes_title(c.title), c.taken) << c.title;
}

// The user's link put back is made durable as every commit of a temp file is: the folder is
// synced once the link stands in its place.
TEST_F(UploadTest, TheLinkPutBackIsSyncedIntoItsFolder) {
  dir.write("shared-meta.json", "{\"title\": \"shared\"}");
  fs::create_symlink("../shared-meta.json", folder / META);
  struct Watch {
    explicit Watch(std::function<void(const fs::path&)> hook)
        : previous(base::file::detail::set_folder_synced(std::move(hook))) {}
    ~Watch() { base::file::detail::set_folder_synced(previous); }
    std::function<void(const fs::path&)> previous;
  };
  bool link_synced = false;
  {
    Watch watch([&](const fs::path& synced) {
      std::error_code ec;
      if (fs::equivalent(synced, folder, ec) && fs::is_symlink(folder / META)) link_synced = true;
    });
    upload();
  }
  ASSERT_TRUE(fs::is_symlink(folder / META));
  EXPECT_TRUE(link_synced);
}

}  // namespace
}  // namespace dataset_test

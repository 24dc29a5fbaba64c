// dataset upload, status and uploads: a local folder becoming a private dataset, what a folder
// uploaded before leads to, and the upload index.
#include <algorithm>
#include <map>
#include <tuple>

#include "base/file.h"
#include "command_fixture.h"
#include "unanswered_asks.h"
#include "kaggle/archive.h"
#include "service/zip_builder.h"
#include "project/notebook/injection_guard.h"
#include "project/notebook/instrument.h"
#include "project/notebook/project_lock.h"
#include "project/notebook/undo_sidecar.h"
#include "support/faults.h"
#include "support/killed_run.h"
#include "support/temp_dir.h"
#include "ui/json.h"

namespace dataset_commands_test {
namespace {

class Upload : public DatasetCommand {
 protected:
  /// The folder `name` in the scratch folder, with `files` (relative name → bytes).
  fs::path folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    fs::create_directories(dir / name);
    for (const auto& [rel, bytes] : files) dir.write(name + "/" + rel, bytes);
    return dir / name;
  }
  std::optional<state::paths::UploadRecord> record(const std::string& ref) { return state::paths::get_local_upload(ref); }
  std::string version_note() {
    auto asked = kaggle.requests("CreateDatasetVersion");
    return asked.empty() ? "(none)" : asked.back().json()["body"].value("versionNotes", "(absent)");
  }
};

TEST_F(Upload, ANewFolderBecomesAPrivateDatasetAndIsRecorded) {
  const fs::path data = folder("Train_CSV", {{"a.csv", std::string(1'000'000, 'a')},
                                             {"images/x.png", std::string(500'000, 'x')},
                                             {"images/dataset-metadata.json", "{}"}});
  fs::create_directories(data / "raw");
  Line line = run({"dataset", "upload", data.string()});
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "Upload Dataset  →  Kaggle (private)")) << line.out;
  // The description inside a subfolder goes with its archive, so it is counted.
  EXPECT_TRUE(has(line.out, "ℹ  Local path:  " + data.string() +
                                "\nℹ  Dataset:     tester/train-csv"
                                "\nℹ  Mode:        new dataset"
                                "\nℹ  Contents:    3 file(s), 1.5 MB  in 2 folder(s): images, raw\n\n"))
      << line.out;
  EXPECT_TRUE(has(line.out, "✓  Uploaded →  tester/train-csv\n"
                            "Subfolders were uploaded as archives; Kaggle unpacks them, which can take a minute.\n"
                            "Inside your kernel:  /kaggle/input/datasets/tester/train-csv/  (older sessions: "
                            "/kaggle/input/train-csv/)\n"
                            "ℹ  Attach to a kernel with:  tovrin dataset attach tester/train-csv --dir <folder>\n"))
      << line.out;
  auto created = kaggle.dataset("tester/train-csv");
  ASSERT_TRUE(created);
  EXPECT_TRUE(created->is_private);
  EXPECT_EQ(created->title, "train-csv");
  EXPECT_EQ(record("tester/train-csv"), (state::paths::UploadRecord{"tester/train-csv", data.string(), "train-csv"}));
  EXPECT_EQ(kaggle.count("GetDataset"), 0u);  // a folder never uploaded is not looked up
}

TEST_F(Upload, NameTitleAndTheContentsLineOfSmallFolders) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* slug;
    const char* contents;
  } cases[] = {
      {"empty", {"--name", "My Data_Set", "--title", "My data"}, "my-data-set", "0 file(s), 0.0 MB  (no subfolders)"},
      {"only-raw", {}, "only-raw", "0 file(s), 0.0 MB  in 1 folder(s): raw"},
  };
  for (const auto& c : cases) {
    const fs::path data = folder(c.name);
    if (std::string(c.name) == "only-raw") fs::create_directories(data / "raw");
    std::vector<std::string> argv = {"dataset", "upload", data.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Line line = run(argv);
    EXPECT_EQ(line.status, 0) << c.name << line.err;
    EXPECT_TRUE(has(line.out, std::string("ℹ  Dataset:     tester/") + c.slug + "\n")) << line.out;
    EXPECT_TRUE(has(line.out, std::string("ℹ  Contents:    ") + c.contents + "\n")) << line.out;
    EXPECT_EQ(has(line.out, "Subfolders were uploaded"), std::string(c.name) == "only-raw") << c.name;
  }
  EXPECT_EQ(kaggle.dataset("tester/my-data-set")->title, "My data");
}

TEST_F(Upload, AFolderUploadedBeforeAsksBeforeANewVersion) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  kaggle.add_dataset({.ref = "tester/old-slug"});
  state::paths::record_local_upload("tester/old-slug", data.string(), "old-slug");

  Line nobody = run({"dataset", "upload", data.string()});
  EXPECT_EQ(nobody.status, 2);
  EXPECT_TRUE(has(nobody.out, "⚠  This folder was already uploaded as  tester/old-slug\n")) << nobody.out;
  EXPECT_TRUE(has(nobody.err, "Pass  --update  to upload a new version, or tovrin dataset attach tester/old-slug  to "
                              "use the one there."))
      << nobody.err;

  Line no = answered({"dataset", "upload", data.string()}, "n\n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_TRUE(has(no.out, "ℹ  Skipped.  Use  tovrin dataset attach tester/old-slug  to attach it to a kernel.\n"))
      << no.out;
  EXPECT_FALSE(has(no.out, "Upload Dataset"));
  EXPECT_EQ(kaggle.count("StartBlobUpload"), 0u);

  Line yes = answered({"dataset", "upload", data.string(), "--name", " Old_Slug "}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_FALSE(has(yes.out, "Kaggle (private)")) << yes.out;  // as private or public as it is
  EXPECT_TRUE(has(yes.out, "ℹ  Dataset:     tester/old-slug\nℹ  Mode:        new version\n")) << yes.out;
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 1u);
  EXPECT_EQ(kaggle.count("CreateDataset"), 0u);
  EXPECT_EQ(version_note(), "Updated via tovrin");
  EXPECT_EQ(kaggle.requests("GetDataset").at(0).json()["datasetSlug"], "old-slug");
}

// Kaggle's "not found" to the dataset's owner, whatever its words, is what says a recorded
// dataset is gone; its record goes only once the new dataset came.
TEST_F(Upload, AFolderWhoseDatasetIsGoneStartsANewOne) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  state::paths::record_local_upload("tester/deleted-one", data.string(), "deleted-one");
  kaggle.script("CreateDataset", Reply::error(500, "Internal error"));
  Line failed = run({"dataset", "upload", data.string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(has(failed.out, "tester/deleted-one is no longer on Kaggle — uploading as a new dataset.\n"))
      << failed.out;
  EXPECT_EQ(state::paths::list_local_uploads(),
            (std::vector<state::paths::UploadRecord>{{"tester/deleted-one", data.string(), "deleted-one"}}));

  kaggle.script("GetDataset", Reply::error(404, "No such bundle"));
  Line line = run({"dataset", "upload", data.string()});  // nothing is asked
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "tester/deleted-one is no longer on Kaggle — uploading as a new dataset.\n")) << line.out;
  EXPECT_TRUE(has(line.out, "ℹ  Mode:        new dataset\n")) << line.out;
  EXPECT_FALSE(record("tester/deleted-one"));
  EXPECT_TRUE(record("tester/weather"));

  // A new dataset Kaggle made though its answer was lost: the record stays, and the way to a
  // version of the new one is named, as --update alone goes to the gone one.
  const fs::path rain = folder("rain-data", {{"r.csv", "1"}});
  state::paths::record_local_upload("tester/gone-rain", rain.string(), "gone-rain");
  kaggle.script("CreateDataset", Reply::error(500, "Internal error").after_acting());
  EXPECT_EQ(run({"dataset", "upload", rain.string()}).status, 1);
  EXPECT_TRUE(kaggle.dataset("tester/rain-data"));
  EXPECT_TRUE(record("tester/gone-rain"));
  Line taken = run({"dataset", "upload", rain.string()});
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err, "✗  Dataset  tester/rain-data  already exists on Kaggle: --update --name rain-data adds a "
                       "version to it, --name chooses another slug.\n");
  EXPECT_EQ(run({"dataset", "upload", rain.string(), "--update"}).status, 1);
  EXPECT_EQ(run({"dataset", "upload", rain.string(), "--update", "--name", "rain-data"}).status, 0);
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "rain-data");
  EXPECT_EQ(run({"dataset", "upload", rain.string(), "--update"}).status, 0);  // the latest upload's
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 2u);
}

// Only Kaggle's "not found" says a dataset is gone. Any other answer (a refusal, a server
// error, a wait that never ended, no answer at all, one that cannot be read) says nothing of
// it: the upload ends before anything is sent, naming the dataset and the failure, with the
// folder's record as it was, whatever was asked for.
TEST_F(Upload, AFailureToAskKaggleNeverStartsASecondCopy) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  kaggle.add_dataset({.ref = "tester/open-set"});
  state::paths::record_local_upload("tester/open-set", data.string(), "open-set");
  const std::vector<std::vector<std::string>> argvs = {
      {"dataset", "upload", data.string()},
      {"dataset", "upload", data.string(), "--update"},
      {"--json", "dataset", "upload", data.string(), "--update", "--name", "Open-Set"},
  };
  for (const auto& c : unanswered_asks()) {
    for (const auto& argv : argvs) {
      SCOPED_TRACE(std::string(c.name) + " " + argv.back());
      kaggle.script("GetDataset", c.reply, c.times);
      Line line = run(argv);
      EXPECT_EQ(line.status, 1);
      const std::string said =
          std::string("Kaggle did not say whether  tester/open-set  is there (") + c.failure + "): nothing was sent.";
      EXPECT_EQ(line.err, "✗  " + said + "\n");
      EXPECT_FALSE(has(line.out, "no longer on Kaggle")) << line.out;
      if (argv[0] == "--json") {
        EXPECT_EQ(line.out, "");  // the upload writes no document
      }
      kaggle.verify();
    }
  }
  // The connection cut before an answer, each time it is tried.
  kaggle.script("GetDataset", Reply::dropped(), 3);
  Line dropped = run({"dataset", "upload", data.string(), "--update"});
  EXPECT_EQ(dropped.status, 1);
  EXPECT_TRUE(has(dropped.err, "✗  Kaggle did not say whether  tester/open-set  is there (")) << dropped.err;
  // A refused sign-in ends as one does anywhere.
  kaggle.script("GetDataset", Reply::error(401, "Unauthenticated"));
  Line refused = run({"dataset", "upload", data.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "Kaggle auth failed: 401 Unauthorized: Unauthenticated\n")) << refused.err;

  EXPECT_EQ(kaggle.count("StartBlobUpload"), 0u);
  EXPECT_EQ(kaggle.count("CreateDataset"), 0u);
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 0u);
  EXPECT_EQ(kaggle.count("GetDatasetStatus"), 0u);
  EXPECT_FALSE(kaggle.dataset("tester/weather"));
  EXPECT_EQ(state::paths::list_local_uploads(),
            (std::vector<state::paths::UploadRecord>{{"tester/open-set", data.string(), "open-set"}}));
  EXPECT_FALSE(fs::exists(data / "dataset-metadata.json"));
}

// A folder uploaded to several datasets goes to its latest upload's, whoever made the others
// (--name, a second account, a collaborator), and the plan names the ones not used. --name
// names an earlier one of the user's own, which then is the latest.
TEST_F(Upload, AFoldersLatestUploadIsItsTarget) {
  const fs::path data = folder("wx", {{"a.csv", "1"}});
  const auto upload = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"dataset", "upload", data.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  };
  // The plan of an upload that went through.
  const auto planned = [&](std::vector<std::string> args) {
    Line line = upload(std::move(args));
    EXPECT_EQ(line.status, 0) << line.err;
    return line.out;
  };
  const auto versioned = [&] { return kaggle.requests("CreateDatasetVersion").back().json(); };
  ASSERT_EQ(upload({"--name", "data-one"}).status, 0);
  ASSERT_EQ(upload({"--name", "data-two"}).status, 0);
  const std::string latest = planned({"--update"});
  EXPECT_TRUE(has(latest, "ℹ  Dataset:     tester/data-two\n"
                          "ℹ  Not used:    tester/data-one  (other uploads of this folder)\n"
                          "ℹ  Mode:        new version\n"))
      << latest;
  EXPECT_EQ(versioned()["datasetSlug"], "data-two");

  const std::string earlier = planned({"--name", "Data_One", "--update"});
  EXPECT_TRUE(has(earlier, "ℹ  Dataset:     tester/data-one\n"
                           "ℹ  Not used:    tester/data-two  (other uploads of this folder)\n"))
      << earlier;
  EXPECT_EQ(versioned()["datasetSlug"], "data-one");
  EXPECT_EQ(upload({"--update"}).status, 0);
  EXPECT_EQ(versioned()["datasetSlug"], "data-one");
  Line asked = upload({});
  EXPECT_EQ(asked.status, 2);
  EXPECT_TRUE(has(asked.out, "This folder was already uploaded as  tester/data-one\n")) << asked.out;
  EXPECT_EQ(state::paths::list_local_uploads(),
            (std::vector<state::paths::UploadRecord>{{"tester/data-two", data.string(), "data-two"},
                                                     {"tester/data-one", data.string(), "data-one"}}));

  // alice shares her folder's dataset with bob; bob then makes his own from the folder.
  kaggle.add_account("alice", "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1");
  kaggle.add_account("bob", "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2");
  kaggle.use(env, "alice");
  ASSERT_EQ(upload({"--name", "alice-set"}).status, 0);
  kaggle.add_dataset({.ref = "alice/alice-set", .collaborators = {"bob"}});
  kaggle.use(env, "bob");
  EXPECT_EQ(upload({"--update"}).status, 0);
  EXPECT_EQ(versioned()["ownerSlug"], "alice");
  ASSERT_EQ(upload({"--name", "bob-set"}).status, 0);
  const std::size_t sent = kaggle.uploads().size();
  const std::string own = planned({"--update"});
  EXPECT_TRUE(has(own, "ℹ  Dataset:     bob/bob-set\n"
                       "ℹ  Not used:    alice/alice-set, tester/data-one, tester/data-two  (other uploads of this "
                       "folder)\n"))
      << own;
  EXPECT_EQ(versioned()["ownerSlug"], "bob");
  EXPECT_EQ(kaggle.uploads().size(), sent + 1);

  // alice, signed in again, cannot see bob's: nothing goes, and --name takes her own again.
  kaggle.use(env, "alice");
  Line unseen = upload({"--update"});
  EXPECT_EQ(unseen.status, 1);
  EXPECT_TRUE(has(unseen.err, "uploaded as  bob/bob-set, a dataset of bob's that alice (signed in) cannot see"))
      << unseen.err;
  EXPECT_EQ(kaggle.uploads().size(), sent + 1);
  EXPECT_EQ(upload({"--name", "alice-set", "--update"}).status, 0);
  EXPECT_EQ(versioned()["ownerSlug"], "alice");
  EXPECT_EQ(upload({"--update"}).status, 0);
  EXPECT_EQ(versioned()["ownerSlug"], "alice");
}

// A records file an upload cannot read is kept aside, named with where it went, and the new
// record starts a file of its own; an entry of any other shape is named and passed over, the
// others read as ever; a slug hand-written in capitals is compared and sent as Kaggle spells it.
TEST_F(Upload, DamagedRecordsAreKeptAsideOrPassedOver) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  const fs::path index = state::paths::local_uploads_index();
  const fs::path aside = index.parent_path() / "local_uploads.damaged.json";
  fs::create_directories(index.parent_path());
  const std::string cut = R"({"tester/other-set": {"local_path": "/elsewhere", "slug": "other-set"}, "tester/we)";
  dir.write(index, cut);
  Line broken = run({"dataset", "upload", data.string()});
  EXPECT_EQ(broken.status, 0) << broken.err;
  EXPECT_TRUE(has(broken.out, "⚠  The upload records in  " + index.string() + "  could not be read: kept them aside "
                              "as  " + aside.string() + "\n"))
      << broken.out;
  EXPECT_EQ(dir.read(aside), cut);
  EXPECT_EQ(state::paths::list_local_uploads(),
            (std::vector<state::paths::UploadRecord>{{"tester/weather", data.string(), "weather"}}));

  kaggle.add_dataset({.ref = "tester/open-set"});
  const fs::path open = folder("open", {{"o.csv", "1"}});
  dir.write(index, R"({"alice/open-set": 7, "tester/x": {"local_path": 5}, "no ref": {"local_path": ")" +
                       open.string() + R"("}, "tester/Open-Set": {"local_path": ")" + open.string() +
                       R"(", "slug": "Open-Set"}, "tester/weather": {"local_path": ")" + data.string() +
                       R"(", "slug": "weather"}})");
  Line passed = run({"dataset", "upload", open.string(), "--update"});
  EXPECT_EQ(passed.status, 0) << passed.err;
  for (const char* entry : {"'alice/open-set'", "'tester/x'", "'no ref'"}) {
    EXPECT_TRUE(has(passed.out, std::string("⚠  Passed over the damaged upload record ") + entry + " in  " +
                                    index.string() + "\n"))
        << entry << "\n" << passed.out;
  }
  EXPECT_TRUE(has(passed.out, "ℹ  Dataset:     tester/open-set\n")) << passed.out;
  EXPECT_EQ(kaggle.requests("GetDataset").back().json()["datasetSlug"], "open-set");
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "open-set");
  EXPECT_FALSE(state::paths::get_local_upload("tester/Open-Set"));
  EXPECT_TRUE(state::paths::get_local_upload("alice/open-set"));  // left as it was

  // The other folders' records read as ever: the next upload of one asks, as a recorded one does.
  Line other = run({"dataset", "upload", data.string()});
  EXPECT_EQ(other.status, 2);
  EXPECT_TRUE(has(other.out, "already uploaded as  tester/weather")) << other.out;
  state::paths::record_local_upload("tester/Open-Set", open.string(), "Open-Set");
  Line named = answered({"dataset", "upload", open.string(), "--name", "open-set"}, "y\n");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "open-set");
}

// A folder where the records file goes is no damage to move aside: the upload ends before
// anything is sent, as the recording would fail once the dataset was made.
TEST_F(Upload, AFolderAtTheRecordsPathEndsTheUploadBeforeAnythingIsSent) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  const fs::path index = state::paths::local_uploads_index();
  fs::create_directories(index);
  Line line = run({"dataset", "upload", data.string()});
  EXPECT_EQ(line.status, 1);
  EXPECT_TRUE(has(line.err, "✗  OSError: Cannot write " + index.string() + ": Is a directory\n")) << line.err;
  EXPECT_FALSE(has(line.out, "Upload Dataset")) << line.out;
  EXPECT_EQ(kaggle.count("StartBlobUpload"), 0u);
  EXPECT_FALSE(kaggle.dataset("tester/weather"));
  EXPECT_TRUE(fs::is_directory(index));
}

// --update asks the user nothing: a folder uploaded before gets its new version where it went
// then (as the question's "yes" sends it), unless --name says where. Kaggle is asked first
// whether the dataset is there.
TEST_F(Upload, UpdateSkipsTheQuestionAndTakesTheRecordedSlugAndTheGivenNote) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  kaggle.add_dataset({.ref = "tester/weather"});
  kaggle.add_dataset({.ref = "tester/recorded-slug"});
  state::paths::record_local_upload("tester/recorded-slug", data.string(), "recorded-slug");
  Line line = run({"dataset", "upload", data.string(), "--update", "--message", "More rows"});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "ℹ  Dataset:     tester/recorded-slug\nℹ  Mode:        new version\n")) << line.out;
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "recorded-slug");
  EXPECT_EQ(kaggle.requests("GetDataset").at(0).json()["datasetSlug"], "recorded-slug");
  EXPECT_EQ(version_note(), "More rows");

  EXPECT_EQ(run({"dataset", "upload", data.string(), "--update", "--message", ""}).status, 0);
  EXPECT_EQ(version_note(), "Updated via tovrin");

  Line named = run({"dataset", "upload", data.string(), "--update", "--name", "weather"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "weather");
}

// A --name other than the recorded slug is where the upload goes: a new dataset under it (or,
// with --update, a new version of it), without the question, which is asked only of the
// recorded dataset.
TEST_F(Upload, ANameOtherThanTheRecordedSlugIsTheTarget) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  kaggle.add_dataset({.ref = "tester/old-slug"});
  state::paths::record_local_upload("tester/old-slug", data.string(), "old-slug");

  Line named = run({"dataset", "upload", data.string(), "--name", "new-slug-x"});  // nobody to answer
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_FALSE(has(named.out, "already uploaded")) << named.out;
  EXPECT_TRUE(has(named.out, "ℹ  Dataset:     tester/new-slug-x\nℹ  Mode:        new dataset\n")) << named.out;
  EXPECT_TRUE(kaggle.dataset("tester/new-slug-x"));
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 0u);

  Line version = run({"dataset", "upload", data.string(), "--name", "new-slug-x", "--update"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "new-slug-x");
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 1u);
}

// --update of a dataset Kaggle does not show (a renamed folder, a slug with no dataset, a
// recorded one since deleted) asks first and stops before anything is sent: one line naming it
// and what a new dataset takes. The help says what --update does.
TEST_F(Upload, UpdateOfADatasetThatIsNotThereStopsBeforeAnythingIsSent) {
  kaggle.add_dataset({.ref = "tester/weather"});
  state::paths::record_local_upload("tester/weather", (dir / "weather").string(), "weather");
  const fs::path renamed = folder("weather-renamed", {{"a.csv", "1"}});
  const fs::path deleted = folder("gone-data", {{"a.csv", "1"}});
  state::paths::record_local_upload("tester/gone-data", deleted.string(), "gone-data");
  struct Case {
    fs::path folder;
    std::vector<std::string> args;
    std::string ref;
  } cases[] = {
      {renamed, {"--update"}, "tester/weather-renamed"},
      {renamed, {"--update", "--name", "no-such-set"}, "tester/no-such-set"},
      {deleted, {"--update"}, "tester/gone-data"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"dataset", "upload", c.folder.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Line line = run(argv);
    EXPECT_EQ(line.status, 1) << c.ref;
    EXPECT_EQ(line.err, "✗  Dataset  " + c.ref + "  is not on Kaggle to add a version to: without --update a new "
                        "dataset is made.\n");
    EXPECT_EQ(line.out, "");
  }
  EXPECT_EQ(kaggle.count("StartBlobUpload"), 0u);
  EXPECT_EQ(kaggle.count("CreateDatasetVersion"), 0u);
  EXPECT_FALSE(fs::exists(renamed / "dataset-metadata.json"));
  EXPECT_TRUE(record("tester/gone-data"));  // only an upload that makes a new dataset forgets it

  Line help = run({"dataset", "upload", "--help"});
  EXPECT_TRUE(has(help.out, "Add a new version to the dataset")) << help.out;
  EXPECT_FALSE(has(help.out, "if dataset already exists")) << help.out;
}

// Two accounts: folders alice uploaded, run by bob. An upload goes to alice's dataset, never to
// bob's of the same slug, and the plan says whose it is; Kaggle decides whether bob may add a
// version (a collaborator may). A dataset of alice's that bob cannot see stops the upload before
// anything is sent, naming both accounts, and the folder's record stays.
TEST_F(Upload, ARecordedFolderGoesToTheRecordedOwnersDatasetWhoeverIsSignedIn) {
  kaggle.add_account("alice", "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1");
  kaggle.add_account("bob", "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2");
  kaggle.add_dataset({.ref = "bob/weather-2025", .is_private = false});
  kaggle.add_dataset({.ref = "alice/gamma-set"});
  const fs::path weather = folder("weather-2025", {{"a.csv", "1"}});
  const fs::path gamma = folder("gamma-set", {{"g.csv", "1"}});
  state::paths::record_local_upload("alice/weather-2025", weather.string(), "weather-2025");
  state::paths::record_local_upload("alice/gamma-set", gamma.string(), "gamma-set");
  kaggle.use(env, "bob");
  auto versions_of = [&](const std::string& owner) {
    auto all = kaggle.requests("CreateDatasetVersion");
    return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.json()["ownerSlug"] == owner; });
  };

  kaggle.add_dataset({.ref = "alice/weather-2025", .collaborators = {"bob"}});
  Line shared = run({"dataset", "upload", weather.string(), "--update"});
  EXPECT_EQ(shared.status, 0) << shared.err;
  EXPECT_TRUE(has(shared.out, "Upload Dataset  →  Kaggle ")) << shared.out;
  EXPECT_FALSE(has(shared.out, "(private)")) << shared.out;
  EXPECT_TRUE(has(shared.out, "ℹ  Dataset:     alice/weather-2025  (alice's dataset; signed in as bob)\n"
                              "ℹ  Mode:        new version\n"))
      << shared.out;
  EXPECT_TRUE(has(shared.out, "Uploaded →  alice/weather-2025")) << shared.out;
  EXPECT_EQ(versions_of("alice"), 1);

  kaggle.add_dataset({.ref = "alice/weather-2025", .is_private = false});  // seen, not bob's to edit
  Line refused = run({"dataset", "upload", weather.string(), "--update"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "✗  Kaggle refused bob a new version of  alice/weather-2025  (403 Forbidden: Permission "
                         "'datasets.update' was denied): only alice and the dataset's collaborators add versions; "
                         "--name makes a dataset of bob's instead.\n");
  EXPECT_EQ(versions_of("alice"), 2);

  const std::size_t sent = kaggle.count("StartBlobUpload");
  kaggle.add_dataset({.ref = "alice/weather-2025"});
  for (const auto& [path, ref, args] : {std::tuple{weather, "alice/weather-2025", std::vector<std::string>{"--update"}},
                                        std::tuple{gamma, "alice/gamma-set", std::vector<std::string>{}}}) {
    std::vector<std::string> argv = {"dataset", "upload", path.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Line unseen = run(argv);
    EXPECT_EQ(unseen.status, 1) << ref;
    EXPECT_EQ(unseen.err, std::string("✗  This folder was uploaded as  ") + ref +
                              ", a dataset of alice's that bob (signed in) cannot see on Kaggle: --name makes a "
                              "dataset of bob's instead.\n");
    EXPECT_TRUE(record(ref)) << ref;
  }
  EXPECT_EQ(kaggle.count("StartBlobUpload"), sent);
  EXPECT_FALSE(kaggle.dataset("bob/gamma-set"));
  EXPECT_EQ(versions_of("bob"), 0);

  // As the refusal says, --name makes bob's own dataset, though it names alice's slug; her
  // folder's record stays hers.
  Line named = run({"dataset", "upload", gamma.string(), "--name", "Gamma_Set"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(has(named.out, "ℹ  Dataset:     bob/gamma-set\nℹ  Mode:        new dataset\n")) << named.out;
  EXPECT_TRUE(kaggle.dataset("bob/gamma-set"));
  EXPECT_TRUE(record("alice/gamma-set"));
}

// Every project inside the folder, at any depth, is held as a run holds it for the length of the
// upload; a notebook a killed run left instrumented is put back before it is sent, and its undo
// copy never goes.
TEST_F(Upload, ProjectsAtAnyDepthAreHeldAndSendNoneOfARunsFiles) {
  const fs::path data = folder("bundle", {{"top.csv", "1"}});
  const std::string notebook = R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})";
  const std::vector<std::string> projects = {"proj", "deep/er/proj"};
  for (const auto& sub : projects) {
    dir.write("bundle/" + sub + "/kernel-metadata.json",
              R"({"id": "tester/nb", "title": "Nb", "code_file": "nb.ipynb", "language": "python", )"
              R"("kernel_type": "notebook"})");
    dir.write("bundle/" + sub + "/nb.ipynb", notebook);
    project::notebook::keep_undo(data / sub / "nb.ipynb", notebook, data / sub);
    ASSERT_TRUE(project::notebook::inject_tracker(data / sub / "nb.ipynb"));
  }
  bool held = false;
  kaggle.during("StartBlobUpload", [&](const auto&) {
    held = std::none_of(projects.begin(), projects.end(),
                        [&](const auto& sub) { return project::notebook::ProjectLock::try_take(data / sub).has_value(); });
  });
  Line line = run({"dataset", "upload", data.string()});
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(held);

  EXPECT_EQ(dataset_test::arrived_files(kaggle.uploads()),
            (std::map<std::string, std::string>{
                {"top.csv", "1"},
                {"deep.zip:er/proj/kernel-metadata.json", dir.read("bundle/deep/er/proj/kernel-metadata.json")},
                {"deep.zip:er/proj/nb.ipynb", notebook},
                {"proj.zip:kernel-metadata.json", dir.read("bundle/proj/kernel-metadata.json")},
                {"proj.zip:nb.ipynb", notebook}}));
  for (const auto& sub : projects) {
    EXPECT_EQ(dir.read("bundle/" + sub + "/nb.ipynb"), notebook) << sub;
    EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(data / sub / "nb.ipynb"))) << sub;
  }
}

using testing_support::kill_while_instrumented;

const std::string USERS_NOTEBOOK =
    R"nb({"cells": [{"cell_type": "code", "metadata": {}, "source": "print(1)"}], "metadata": {}, "nbformat": 4})nb";

std::string project_description(const std::string& code_file) {
  return R"({"id": "tester/nb", "title": "Nb", "code_file": ")" + code_file +
         R"(", "language": "python", "kernel_type": "notebook"})";
}

// A run killed in its push window, then the project's description changed: whatever it says
// now (broken, naming another notebook, the notebook renamed with or without it, or gone), the
// upload puts the notebook back, sends none of tovrin's copies, and sends the user's own files
// that are only named like one.
TEST_F(Upload, NoUndoCopyIsSentWhateverTheDescriptionSaysNow) {
  const fs::path data = folder("bundle", {{"top.csv", "1"}});
  struct Row {
    const char* project;
    std::function<void(const fs::path&)> after_kill;
    const char* notebook_now;  ///< where the user's notebook is then
  } rows[] = {
      {"typo", [](const fs::path& p) { base::file::write_atomic(p / "kernel-metadata.json", "{\"id\": \"tester/nb\",}"); },
       "nb.ipynb"},
      {"deep/other-code-file",
       [](const fs::path& p) {
         base::file::write_atomic(p / "other.ipynb", USERS_NOTEBOOK);
         base::file::write_atomic(p / "kernel-metadata.json", project_description("other.ipynb"));
       },
       "nb.ipynb"},
      {"renamed", [](const fs::path& p) { fs::rename(p / "nb.ipynb", p / "moved.ipynb"); }, "moved.ipynb"},
      {"deep/er/renamed-and-described",
       [](const fs::path& p) {
         fs::rename(p / "nb.ipynb", p / "moved.ipynb");
         base::file::write_atomic(p / "kernel-metadata.json", project_description("moved.ipynb"));
       },
       "moved.ipynb"},
      {"undescribed", [](const fs::path& p) { fs::remove(p / "kernel-metadata.json"); }, "nb.ipynb"},
  };
  for (const auto& r : rows) {
    const fs::path project = data / r.project;
    dir.write("bundle/" + std::string(r.project) + "/kernel-metadata.json", project_description("nb.ipynb"));
    dir.write("bundle/" + std::string(r.project) + "/nb.ipynb", USERS_NOTEBOOK);
    kill_while_instrumented(project / "nb.ipynb");
    ASSERT_TRUE(fs::exists(project / ".nb.ipynb.tovrin-undo")) << r.project;
    r.after_kill(project);
  }
  // Copies the previous release left, which kept no record: known by their names beside the
  // notebook a description names, as before, whether that notebook is still there or not.
  for (const char* old : {"old/here", "old/gone"}) {
    dir.write("bundle/" + std::string(old) + "/kernel-metadata.json", project_description("nb.ipynb"));
    dir.write("bundle/" + std::string(old) + "/.nb.ipynb.tovrin-undo", USERS_NOTEBOOK);
  }
  dir.write("bundle/old/here/nb.ipynb", USERS_NOTEBOOK);
  ASSERT_TRUE(project::notebook::inject_tracker(data / "old/here/nb.ipynb"));
  // The user's own files, only named like tovrin's copies: sent.
  const std::string long_name = std::string(240, 'q') + ".ipynb";
  dir.write("bundle/notes/.data.ipynb.tovrin-undo", "mine");
  dir.write("bundle/typo/.other.ipynb.tovrin-undo", "mine too");
  dir.write("bundle/notes/" + long_name, USERS_NOTEBOOK);
  base::file::write_atomic(project::notebook::undo_sidecar(data / "notes" / long_name), "also mine");

  Line line = run({"dataset", "upload", data.string()});
  ASSERT_EQ(line.status, 0) << line.err;
  const auto sent = dataset_test::arrived_files(kaggle.uploads());
  std::vector<std::string> copies;
  for (const auto& [name, bytes] : sent) {
    if (name.find("tovrin-undo") != std::string::npos) copies.push_back(name);
    if (name.ends_with(".ipynb")) {
      EXPECT_FALSE(project::notebook::holds_tracker_cell(bytes)) << name;
    }
  }
  const std::string short_copy = project::notebook::undo_sidecar(data / "notes" / long_name).filename().string();
  EXPECT_EQ(copies, (std::vector<std::string>{"notes.zip:.data.ipynb.tovrin-undo", "notes.zip:" + short_copy,
                                              "typo.zip:.other.ipynb.tovrin-undo"}));
  for (const auto& r : rows) {
    const std::string at = std::string(r.project).substr(0, std::string(r.project).find('/'));
    const std::string inside = std::string(r.project).find('/') == std::string::npos
                                   ? std::string(r.notebook_now)
                                   : std::string(r.project).substr(at.size() + 1) + "/" + r.notebook_now;
    EXPECT_EQ(sent.at(at + ".zip:" + inside), USERS_NOTEBOOK) << r.project;
    EXPECT_EQ(dir.read("bundle/" + std::string(r.project) + "/" + r.notebook_now), USERS_NOTEBOOK) << r.project;
    EXPECT_FALSE(fs::exists(data / r.project / ".nb.ipynb.tovrin-undo")) << r.project;
  }
  EXPECT_EQ(dir.read("bundle/notes/.data.ipynb.tovrin-undo"), "mine");
  EXPECT_EQ(sent.at("old.zip:here/nb.ipynb"), USERS_NOTEBOOK);
  EXPECT_FALSE(fs::exists(data / "old/here/.nb.ipynb.tovrin-undo"));
  EXPECT_EQ(dir.read("bundle/old/gone/.nb.ipynb.tovrin-undo"), USERS_NOTEBOOK);
}

// A run killed in its push window, then the project's folder, or one above it, renamed: the
// copies are still known by their entries, whatever describes the project now and however long
// the notebook's name, so the upload puts the notebooks back and sends no copy.
TEST_F(Upload, AKilledRunsCopyIsKnownAfterItsFolderWasRenamed) {
  const fs::path data = folder("bundle", {{"top.csv", "1"}});
  const std::string long_name = std::string(240, 'n') + ".ipynb";
  dir.write("bundle/one/kernel-metadata.json", project_description("nb.ipynb"));
  dir.write("bundle/one/nb.ipynb", USERS_NOTEBOOK);
  dir.write("bundle/two/deep/kernel-metadata.json", project_description(long_name));
  dir.write("bundle/two/deep/" + long_name, USERS_NOTEBOOK);
  kill_while_instrumented(data / "one" / "nb.ipynb");
  kill_while_instrumented(data / "two" / "deep" / long_name);
  fs::rename(data / "one", data / "uno");
  fs::remove(data / "uno" / "kernel-metadata.json");
  fs::rename(data / "two", data / "zwei");

  Line line = run({"dataset", "upload", data.string()});
  ASSERT_EQ(line.status, 0) << line.err;
  const auto sent = dataset_test::arrived_files(kaggle.uploads());
  for (const auto& [name, bytes] : sent) EXPECT_EQ(name.find("tovrin-undo"), std::string::npos) << name;
  EXPECT_EQ(sent.at("uno.zip:nb.ipynb"), USERS_NOTEBOOK);
  EXPECT_EQ(sent.at("zwei.zip:deep/" + long_name), USERS_NOTEBOOK);
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "uno"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(data / "zwei" / "deep"), fs::directory_iterator()), 2);
}

// A link of another name to a killed run's copy, the project folder renamed since, is the
// user's: sent, and kept; the copy itself is neither.
TEST_F(Upload, ALinkOfAnotherNameToAMovedCopyIsTheUsers) {
  const fs::path data = folder("bundle");
  dir.write("bundle/proj/kernel-metadata.json", project_description("nb.ipynb"));
  dir.write("bundle/proj/nb.ipynb", USERS_NOTEBOOK);
  kill_while_instrumented(data / "proj" / "nb.ipynb");
  fs::create_hard_link(data / "proj" / ".nb.ipynb.tovrin-undo", data / "proj" / "a-backup.ipynb");
  fs::rename(data / "proj", data / "renamed");

  Line line = run({"dataset", "upload", data.string()});
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(dataset_test::arrived_files(kaggle.uploads()),
            (std::map<std::string, std::string>{{"renamed.zip:a-backup.ipynb", USERS_NOTEBOOK},
                                                {"renamed.zip:kernel-metadata.json", project_description("nb.ipynb")},
                                                {"renamed.zip:nb.ipynb", USERS_NOTEBOOK}}));
  EXPECT_EQ(dir.read("bundle/renamed/a-backup.ipynb"), USERS_NOTEBOOK);
  EXPECT_FALSE(fs::exists(data / "renamed" / ".nb.ipynb.tovrin-undo"));
}

// A notebook whose tracker cannot be taken out (its folder takes no write) is not sent, and one
// line names it; the upload goes on with the rest.
TEST_F(Upload, ANotebookWhoseTrackerStaysIsLeftOutAndNamed) {
  const fs::path data = folder("bundle", {{"top.csv", "1"}});
  dir.write("bundle/proj/kernel-metadata.json", project_description("nb.ipynb"));
  dir.write("bundle/proj/nb.ipynb", USERS_NOTEBOOK);
  dir.write("bundle/proj/data.csv", "2");
  kill_while_instrumented(data / "proj" / "nb.ipynb");
  fs::permissions(data / "proj", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  Line line;
  testing_support::without_privileges([&] { line = run({"dataset", "upload", data.string()}); });
  fs::permissions(data / "proj", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "⚠  Not uploaded: 'proj/nb.ipynb' (the cell tracker a stopped run left in it could not be "
                            "taken out)\n"))
      << line.out;
  EXPECT_TRUE(has(line.out, "ℹ  Contents:    3 file(s)")) << line.out;
  const auto sent = dataset_test::arrived_files(kaggle.uploads());
  EXPECT_EQ(sent, (std::map<std::string, std::string>{{"proj.zip:data.csv", "2"},
                                                      {"proj.zip:kernel-metadata.json", project_description("nb.ipynb")},
                                                      {"top.csv", "1"}}));
  EXPECT_TRUE(project::notebook::holds_tracker_cell(dir.read("bundle/proj/nb.ipynb")));  // left for the next run
  EXPECT_EQ(dir.read("bundle/proj/.nb.ipynb.tovrin-undo"), USERS_NOTEBOOK);
}

// The plan counts what is sent and nothing else: not the project's description, nor credential
// files, nor the folders Kaggle's client leaves out.
TEST_F(Upload, TheContentsLineCountsWhatIsSent) {
  const fs::path data = folder("project-data", {{"kernel-metadata.json", "{}"},
                                                {"nb.ipynb", "12345"},
                                                {".git/config", "[core]"},
                                                {".kaggle/access_token", "KGAT_0123456789abcdef"},
                                                {"sub/data.csv", "1,2,3"},
                                                {"sub/.cache/huggingface/token", "hf_0123456789"}});
  Line line = run({"dataset", "upload", data.string()});
  ASSERT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "ℹ  Contents:    2 file(s), 0.0 MB  in 2 folder(s): .kaggle, sub\n")) << line.out;
  std::int64_t bytes = 0;
  for (const auto& up : kaggle.uploads()) {
    if (up.name == "nb.ipynb") bytes += static_cast<std::int64_t>(up.bytes.size());
  }
  EXPECT_EQ(bytes, 5);
}

// A slug or a title Kaggle would refuse ends the upload before Kaggle is asked anything: one
// line naming the rule and the option that changes it, the folder as it was.
TEST_F(Upload, NamesKaggleRefusesStopTheUploadBeforeAnythingIsSent) {
  const std::string sixty(60, 'a');
  const std::string slug_rule = " is not one Kaggle takes (6 to 50 lower-case letters, digits and '-'): choose another "
                                "with --name.\n";
  const std::string edge_rule = " is not one Kaggle takes (6 to 50 lower-case letters, digits and '-', no '-' at either "
                                "end): choose another with --name.\n";
  struct Case {
    std::string folder;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"data", {}, "✗  The dataset slug 'data'" + slug_rule},
      {"my.data", {}, "✗  The dataset slug 'my.data'" + slug_rule},
      {sixty, {}, "✗  The dataset slug '" + sixty + "'" + slug_rule},
      {"weather", {"--name", "Wetter Daten \u00e4"}, "✗  The dataset slug 'wetter-daten-\u00e4'" + slug_rule},
      {"weather", {"--title", "Data"},
       "✗  The dataset title 'Data' is not one Kaggle takes (6 to 50 characters): choose another with --title.\n"},
      {"weather", {"--title", std::string(51, 'T')},
       "✗  The dataset title '" + std::string(51, 'T') +
           "' is not one Kaggle takes (6 to 50 characters): choose another with --title.\n"},
      {"my.data", {"--update"},
       "✗  The dataset slug 'my.data' is not one Kaggle takes (lower-case letters, digits and '-'): choose another "
       "with --name.\n"},
      // Blanks around --name go; "-" at either end is no slug Kaggle makes.
      {"weather", {"--name", "abc   "}, "✗  The dataset slug 'abc'" + slug_rule},
      {"weather", {"--name", "------"}, "✗  The dataset slug '------'" + edge_rule},
      {"-leading", {}, "✗  The dataset slug '-leading'" + edge_rule},
      {"weather", {"--name", " trailing- ", "--update"},
       "✗  The dataset slug 'trailing-' is not one Kaggle takes (lower-case letters, digits and '-', no '-' at either "
       "end): choose another with --name.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder + " " + (c.args.empty() ? "" : c.args[0]));
    const fs::path data = folder(c.folder, {{"a.csv", "1"}});
    std::vector<std::string> argv = {"dataset", "upload", data.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Line line = run(argv);
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(line.err, c.err);
    EXPECT_EQ(line.out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
  }
  EXPECT_EQ(kaggle.requests().size(), 0u);

  // What Kaggle takes passes: a title of six characters in more bytes, and a version of a
  // dataset whose slug is shorter than a new one's may be.
  kaggle.add_dataset({.ref = "tester/iris"});
  EXPECT_EQ(run({"dataset", "upload", folder("weather").string(), "--title", "Daten\u20ac"}).status, 0);
  EXPECT_EQ(kaggle.dataset("tester/weather")->title, "Daten\u20ac");
  EXPECT_EQ(run({"dataset", "upload", folder("iris").string(), "--update"}).status, 0);
  EXPECT_EQ(kaggle.requests("CreateDatasetVersion").back().json()["datasetSlug"], "iris");
  EXPECT_EQ(run({"dataset", "upload", folder("spaced").string(), "--name", " spaced-name ", "--title", "  Weather data "})
                .status,
            0);
  EXPECT_EQ(kaggle.dataset("tester/spaced-name")->title, "Weather data");
}

// A new dataset at a slug the account already holds is refused by Kaggle only once every file
// went, and a new --title does not change the slug: the upload asks first and stops, saying
// what does get past it.
TEST_F(Upload, ASlugInUseStopsTheUploadBeforeAnythingIsSent) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  kaggle.add_dataset({.ref = "tester/weather"});
  Line line = run({"dataset", "upload", data.string(), "--title", "Another title"});
  EXPECT_EQ(line.status, 1);
  EXPECT_EQ(line.err,
            "✗  Dataset  tester/weather  already exists on Kaggle: --update adds a version to it, --name chooses another "
            "slug.\n");
  EXPECT_EQ(kaggle.requests("GetDatasetStatus").at(0).json(),
            (base::Json{{"ownerSlug", "tester"}, {"datasetSlug", "weather"}}));
  EXPECT_EQ(kaggle.count("StartBlobUpload"), 0u);
  EXPECT_EQ(kaggle.count("CreateDataset"), 0u);
  EXPECT_FALSE(fs::exists(data / "dataset-metadata.json"));

  // Someone else's dataset of that slug is no obstacle.
  kaggle.add_dataset({.ref = "other/weather-2024", .is_private = false});
  EXPECT_EQ(run({"dataset", "upload", data.string(), "--name", "weather-2024"}).status, 0);
  EXPECT_TRUE(kaggle.dataset("tester/weather-2024"));
}

// Whether the slug is free is read from the status Kaggle answers, 404 alone meaning free: any
// other failure ends the upload before anything is sent, naming the dataset and the failure,
// for a new folder and for one whose recorded dataset is gone alike; a refused sign-in ends as
// one does anywhere.
TEST_F(Upload, ASlugCheckKaggleDoesNotAnswerStopsTheUploadBeforeAnythingIsSent) {
  const fs::path fresh = folder("weather", {{"a.csv", "1"}});
  const fs::path recorded = folder("climate", {{"c.csv", "1"}});
  state::paths::record_local_upload("tester/climate-old", recorded.string(), "climate-old");
  for (const auto& c : unanswered_asks()) {
    for (const auto& [data, slug] : {std::pair{fresh, "weather"}, std::pair{recorded, "climate"}}) {
      SCOPED_TRACE(std::string(c.name) + " " + slug);
      kaggle.script("GetDatasetStatus", c.reply, c.times);
      Line line = run({"dataset", "upload", data.string()});
      EXPECT_EQ(line.status, 1);
      EXPECT_EQ(line.err, std::string("✗  Kaggle did not say whether  tester/") + slug + "  is there (" + c.failure +
                              "): nothing was sent.\n");
      kaggle.verify();
    }
  }
  kaggle.script("GetDatasetStatus", Reply::error(401, "Unauthenticated"));
  Line refused = run({"dataset", "upload", fresh.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "Kaggle auth failed: 401 Unauthorized: Unauthenticated\n")) << refused.err;
  EXPECT_FALSE(has(refused.err, "TOVRIN_TRACEBACK")) << refused.err;

  EXPECT_EQ(kaggle.count("StartBlobUpload"), 0u);
  EXPECT_EQ(kaggle.count("CreateDataset"), 0u);
  EXPECT_TRUE(record("tester/climate-old"));
  EXPECT_FALSE(fs::exists(fresh / "dataset-metadata.json"));
  // 404 is free: the upload goes.
  EXPECT_EQ(run({"dataset", "upload", fresh.string()}).status, 0);
  EXPECT_TRUE(kaggle.dataset("tester/weather"));
}

TEST_F(Upload, HelpNamesBothMountFolders) {
  Line upload = run({"dataset", "upload", "--help"});
  EXPECT_TRUE(has(upload.out, "at:\n    /kaggle/input/datasets/<owner>/<slug>/\n"
                              "    (older sessions: /kaggle/input/<slug>/)\n"))
      << upload.out;
  Line attach = run({"dataset", "attach", "--help"});
  for (const char* part : {"/kaggle/input/datasets/<owner>/<slug>/ (older sessions:", "/kaggle/input/<slug>/).",
                           "  A version suffix is accepted, but a notebook always gets the latest version:\n"
                           "    kestrel/my-training-data/versions/3  attaches  kestrel/my-training-data\n"}) {
    EXPECT_TRUE(has(attach.out, part)) << part << "\n" << attach.out;
  }
}

TEST_F(Upload, JsonModePrintsNoDocument) {
  const fs::path data = folder("weather", {{"a.csv", "1"}});
  Line line = run({"--json", "dataset", "upload", data.string()});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(line.out, "");
  EXPECT_TRUE(has(line.err, "Contents:    1 file(s), 0.0 MB  (no subfolders)\n\n")) << line.err;
  EXPECT_TRUE(has(line.err, "Uploaded →  tester/weather")) << line.err;
}

TEST_F(Upload, PathMustBeAnExistingFolder) {
  dir.write("file.txt", "x");
  EXPECT_EQ(run({"dataset", "upload", (dir / "missing").string()}).status, 2);
  EXPECT_EQ(run({"dataset", "upload", (dir / "file.txt").string()}).status, 2);
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

TEST_F(DatasetCommand, StatusSaysWhetherADatasetIsReady) {
  kaggle.add_dataset({.ref = "tester/ready"});
  kaggle.add_dataset({.ref = "tester/busy", .status = "BLOBS_RECEIVED"});
  kaggle.add_dataset({.ref = "other/public", .is_private = false});
  struct Case {
    const char* ref;
    int status;
    const char* word;
    const char* out;  ///< on the human stream
    const char* err;
  } cases[] = {
      {"tester/ready", 0, "ready", "✓  tester/ready is ready.\n", ""},
      {"tester/busy", 0, "blobs_received",
       "ℹ  tester/busy:  blobs_received\nKaggle is still processing it — attach will work once it is ready.\n", ""},
      {"tester/gone", 1, "missing", "", "✗  tester/gone is not visible to this account.\n"},
      {"other/public", 1, "missing", "", "✗  other/public is not visible to this account.\n"},  // owner-only
  };
  for (const auto& c : cases) {
    Line line = run({"dataset", "status", c.ref});
    EXPECT_EQ(line.status, c.status) << c.ref;
    EXPECT_TRUE(has(line.out, std::string("Dataset Status  ←  ") + c.ref)) << line.out;
    EXPECT_TRUE(has(line.out, c.out)) << c.ref << "\n" << line.out;
    EXPECT_EQ(line.err, c.err) << c.ref;

    Line json = run({"--json", "dataset", "status", c.ref});
    EXPECT_EQ(json.status, c.status);
    auto doc = base::json::parse(json.out);
    EXPECT_EQ(doc["ok"], c.status == 0) << json.out;  // the document says what the status says
    EXPECT_EQ(doc["command"], "dataset status");
    EXPECT_EQ(doc["data"], (base::Json{{"ref", c.ref}, {"status", c.word}}));
  }

  kaggle.script("GetDatasetStatus", Reply::error(500, "Internal error"));
  Line failed = run({"dataset", "status", "tester/ready"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_FALSE(has(failed.err, "not visible")) << failed.err;
}

// Status reads Kaggle's answer as the upload and attach do: 404 alone is "missing"; any other
// failure to ask, and an answer that holds no JSON object, ends the command naming the dataset
// and the failure, with no traceback note and, under --json, the failure document; a refused
// sign-in ends as one does anywhere.
TEST_F(DatasetCommand, StatusOfADatasetKaggleSaysNothingOf) {
  kaggle.add_dataset({.ref = "tester/ready"});
  for (const auto& c : unanswered_asks_of("GetDatasetStatus")) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? " --json" : ""));
      kaggle.script("GetDatasetStatus", c.reply, c.times);
      std::vector<std::string> argv = {"dataset", "status", "tester/ready"};
      if (json) argv.insert(argv.begin(), "--json");
      Line line = run(argv);
      EXPECT_EQ(line.status, 1);
      EXPECT_TRUE(has(line.err, std::string("✗  Kaggle did not say whether  tester/ready  is there (") + c.failure +
                                    ").\n"))
          << line.err;
      EXPECT_FALSE(has(line.err, "not visible")) << line.err;
      if (json) {
        const base::Json doc = base::json::parse(line.out);
        EXPECT_EQ(doc["ok"], false) << line.out;
        EXPECT_EQ(doc["command"], "dataset status") << line.out;
        EXPECT_EQ(doc["data"], (base::Json{{"reason", "UNEXPECTED_ERROR"},
                                           {"error", c.kind},
                                           {"message", std::string(c.kind) + ": " + c.failure}}));
      }
      kaggle.verify();
    }
  }
  kaggle.script("GetDatasetStatus", Reply::dropped(), 3);
  Line dropped = run({"--json", "dataset", "status", "tester/ready"});
  EXPECT_EQ(dropped.status, 1);
  EXPECT_TRUE(has(dropped.err, "✗  Kaggle did not say whether  tester/ready  is there (")) << dropped.err;
  EXPECT_FALSE(has(dropped.err, "TOVRIN_TRACEBACK")) << dropped.err;
  EXPECT_EQ(base::json::parse(dropped.out)["data"]["error"], "ConnectionError") << dropped.out;

  kaggle.script("GetDatasetStatus", Reply::error(401, "Unauthenticated"));
  Line refused = run({"dataset", "status", "tester/ready"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(has(refused.err, "Kaggle auth failed: 401 Unauthorized: Unauthenticated\n")) << refused.err;
}

// A state Kaggle will not move on from, or one no step of Kaggle's names, is no success: the
// command ends 1 saying what Kaggle answered, never that it is still processing.
TEST_F(DatasetCommand, StatusOfADatasetKaggleGaveUpOnOrNamesOddly) {
  kaggle.add_dataset({.ref = "tester/iris-mini"});
  struct Case {
    base::Json answer;  ///< GetDatasetStatus's "status"
    const char* word;   ///< in the document
    const char* err;
  } cases[] = {
      {"FAILED", "failed", "✗  tester/iris-mini:  failed — Kaggle gave up on it; waiting will not help.\n"},
      {"DATABUNDLE_VERSION_STATUS_DELETED", "deleted",
       "✗  tester/iris-mini:  deleted — it was deleted on Kaggle; waiting will not help.\n"},
      {7, "deleted", "✗  tester/iris-mini:  deleted — it was deleted on Kaggle; waiting will not help.\n"},
      {42, "42", "✗  tester/iris-mini:  42 — not a state tovrin knows, so whether it will be ready is not said.\n"},
      // Kaggle's word, not the account's view of the dataset
      {"missing", "missing",
       "✗  tester/iris-mini:  missing — not a state tovrin knows, so whether it will be ready is not said.\n"},
  };
  for (const auto& c : cases) {
    for (const bool json : {false, true}) {
      SCOPED_TRACE(c.answer.dump() + (json ? " --json" : ""));
      kaggle.script("GetDatasetStatus", Reply::json({{"status", c.answer}}));
      std::vector<std::string> argv = {"dataset", "status", "tester/iris-mini"};
      if (json) argv.insert(argv.begin(), "--json");
      Line line = run(argv);
      EXPECT_EQ(line.status, 1);
      EXPECT_TRUE(has(line.err, c.err)) << line.err;
      EXPECT_FALSE(has(line.out + line.err, "still processing")) << line.out;
      if (json) {
        auto doc = base::json::parse(line.out);
        EXPECT_EQ(doc["ok"], false);
        EXPECT_EQ(doc["data"], (base::Json{{"ref", "tester/iris-mini"}, {"status", c.word}}));
      }
    }
  }
}

// A text that is no reference is refused as every dataset command refuses it: no document.
TEST_F(DatasetCommand, StatusOfATextThatIsNoReference) {
  Line line = run({"--json", "dataset", "status", "titanic"});
  EXPECT_EQ(line.status, 1);
  EXPECT_EQ(line.out, "");
  EXPECT_TRUE(has(line.err, "'titanic' is not a valid dataset reference.")) << line.err;
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

TEST_F(DatasetCommand, UploadsListsTheIndex) {
  Line empty = run({"dataset", "uploads"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "ℹ  No local uploads recorded.  Use  'tovrin dataset upload <path>'.\n");

  fs::create_directories(dir / "here");
  state::paths::record_local_upload("tester/here", (dir / "here").string(), "here");
  state::paths::record_local_upload("tester/gone", (dir / "gone").string(), "gone");
  Line listed = run({"dataset", "uploads"});
  EXPECT_EQ(listed.status, 0);
  for (const char* cell : {"Local Dataset Uploads", "2 upload(s)", "Kaggle ref", "Local path", "On disk", "tester/here",
                           "✓", "tester/gone", "✗ missing"}) {
    EXPECT_TRUE(has(listed.out, cell)) << cell << "\n" << listed.out;
  }
  EXPECT_TRUE(has(listed.out, "\nRe-upload with:  tovrin dataset upload <path> --update\n")) << listed.out;
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

// A records file that holds no index is named in one line and left where it is (only an upload,
// which would write over it, moves it aside): nothing is listed, status 1, in JSON mode too.
TEST_F(DatasetCommand, UploadsSaysARecordsFileCouldNotBeReadAndLeavesIt) {
  const fs::path index = state::paths::local_uploads_index();
  const std::string said = "✗  The upload records in  " + index.string() + "  could not be read.\n";
  for (const std::string& bytes : {std::string("{\"tester/x\": {\"local_path\": \"/x\"}, \"\xff\": 1}"),
                                   std::string("[\"tester/x\"]"), std::string("7"), std::string("{\"tester/x\":")}) {
    SCOPED_TRACE(bytes);
    base::file::write_atomic(index, bytes, {.make_parents = true});
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"dataset", "uploads"},
                                                 std::vector<std::string>{"--json", "dataset", "uploads"}}) {
      Line line = run(argv);
      EXPECT_EQ(line.status, 1);
      EXPECT_EQ(line.err, said);
      EXPECT_FALSE(has(line.out + line.err, "No local uploads recorded")) << line.out;
    }
    EXPECT_EQ(base::file::read(index), bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(index.parent_path()), fs::directory_iterator()), 1);
  }
  fs::remove(index);
  fs::create_directories(index);
  EXPECT_EQ(run({"dataset", "uploads"}).err, said);
}

}  // namespace
}  // namespace dataset_commands_test

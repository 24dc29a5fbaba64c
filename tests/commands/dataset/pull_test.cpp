// dataset pull: where a download lands, when it asks first, what it records and lists.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>

#include "base/file.h"
#include "command_fixture.h"
#include "commands/dataset/group.h"
#include "commands/dataset/pull.h"
#include "commands/dataset/remove.h"
#include "service/datasets/files.h"
#include "state/download_files.h"
#include "state/download_records.h"
#include "state/identity.h"
#include "support/left_behind.h"
#include "service/zip_builder.h"

namespace dataset_commands_test {
namespace {

using dataset_test::make_zip;
using dataset_test::ZipEntry;
namespace pull = commands::dataset::pull;

class Pull : public DatasetCommand {
 protected:
  /// A public dataset of someone else whose archive holds `count` files, one of them in a
  /// sub-folder.
  void add(const std::string& ref, int count) {
    std::vector<ZipEntry> entries;
    for (int i = 1; i <= count; ++i) {
      entries.push_back({(i == 1 ? "train/part-" : "file-") + std::to_string(10 + i) + ".csv", "x"});
    }
    kaggle.add_dataset({.ref = ref, .zip = make_zip(entries), .is_private = false});
  }
  /// Runs `argv` with `runner` in place of the pull's own.
  Line pulled_by(const std::vector<std::string>& argv, const commands::Runner<pull::Options>& runner,
                 ui::Capture::Options capture = {}) {
    return commands_test::run_line(argv, false, [&](cli::Command& tree) {
      for (auto& group : tree.commands) {
        if (group.name != "dataset") continue;
        group = commands::dataset::declare();
        for (auto& cmd : group.commands) {
          if (cmd.name == "pull") cmd = pull::declare(runner);
        }
      }
    }, std::move(capture));
  }
  /// Runs `argv` with `exchanged` called between each exchange of a file with the one in its way
  /// and the check of what came out.
  Line pulled_with(const std::vector<std::string>& argv, const std::function<void(const fs::path&)>& exchanged) {
    return pulled_by(argv, [exchanged](const pull::Options& o) { return pull::run_with(o, {.exchanged = exchanged}); });
  }
  static std::string recorded(const std::string& ref) {
    auto record = state::paths::get_dataset_record(ref);
    return record ? record->path : "(none)";
  }
};

// A download is saved and recorded as Kaggle spells the dataset, its version in one form: every
// spelling of it is one folder and one record.
TEST_F(Pull, DefaultFolderIsTheDatasetsFolderThenTheRefAsKaggleSpellsIt) {
  add("other/weather", 1);
  struct Case {
    const char* typed;
    const char* ref;
  } cases[] = {{"other/weather", "other/weather"},
               {"other/weather/versions/3", "other/weather/versions/3"},
               {"other/weather/2", "other/weather/versions/2"},
               {" OTHER/Weather\t", "other/weather"},
               {"Other/WEATHER/002", "other/weather/versions/2"}};
  for (const auto& c : cases) {
    const fs::path dest = datasets_dir() / c.ref;
    Line line = answered({"dataset", "pull", c.typed}, "y\n");
    EXPECT_EQ(line.status, 0) << c.typed << line.err;
    EXPECT_TRUE(has(line.out, std::string("Download Dataset  ←  ") + c.ref + " ─")) << line.out;
    EXPECT_TRUE(has(line.out, "ℹ  Saving to:  " + dest.string() + "\n")) << line.out;
    EXPECT_TRUE(has(line.out, " file(s) saved to  " + dest.string() + "\n    train/part-11.csv\n")) << line.out;
    EXPECT_TRUE(fs::exists(dest / "train/part-11.csv")) << c.typed;
    EXPECT_EQ(recorded(c.ref), dest.string()) << c.typed;
  }
  const auto records = state::paths::list_datasets();
  EXPECT_EQ(records.size(), 3u);
  for (const auto& record : records) EXPECT_TRUE(fs::exists(record.path)) << record.ref;
  std::vector<fs::path> owners;
  for (const auto& entry : fs::directory_iterator(datasets_dir())) owners.push_back(entry.path().filename());
  EXPECT_EQ(owners, std::vector<fs::path>{"other"});
}

// Records an older release kept under the user's spellings are the dataset's: the question
// names their folders, and the download that follows leaves one record of its folder, as Kaggle
// spells it; the record of another folder stays, that folder's own download. When Kaggle cannot
// say how it spells the dataset, nothing is downloaded.
TEST_F(Pull, RecordsUnderOtherSpellingsBecomeOne) {
  add("other/weather", 1);
  const fs::path dest = datasets_dir() / "other/weather";
  fs::create_directories(dir / "one");
  fs::create_directories(dest);
  state::paths::record_dataset("Other/Weather", (dir / "one").string());
  state::paths::record_dataset("other/rain", (dir / "rain").string());
  state::paths::record_dataset(" OTHER/WEATHER ", dest.string());
  state::paths::record_dataset("other/weather/versions/2", (dir / "v2").string());
  Line line = answered({"dataset", "pull", "other/WEATHER"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "⚠  Already downloaded to  " + (dir / "one").string() + "\n⚠  Already downloaded to  " +
                                dest.string() + "\n"))
      << line.out;
  EXPECT_EQ(state::paths::list_datasets(),
            (std::vector<state::paths::DatasetRecord>{{"Other/Weather", (dir / "one").string()},
                                                      {"other/rain", (dir / "rain").string()},
                                                      {"other/weather/versions/2", (dir / "v2").string()},
                                                      {"other/weather", dest.string()}}));
  EXPECT_TRUE(fs::exists(dir / "one"));  // a folder it did not make stays

  for (const Reply& reply : {Reply::error(500, "Internal error"), Reply::error(404, "Not found")}) {
    kaggle.script("GetDataset", reply);
    Line unasked = run({"dataset", "pull", "OTHER/Weather/1"});
    EXPECT_EQ(unasked.status, 1) << unasked.out;
    EXPECT_TRUE(has(unasked.err, "✗  HTTPError: ")) << unasked.err;
    EXPECT_FALSE(has(unasked.out, "Saving to")) << unasked.out;
  }
  EXPECT_EQ(kaggle.count("DownloadDataset"), 1u);
  EXPECT_EQ(state::paths::list_datasets().size(), 4u);
  EXPECT_FALSE(fs::exists(datasets_dir() / "OTHER"));
}

TEST_F(Pull, ListsTheFirstTenFilesThenACount) {
  struct Case {
    int files;
    const char* tail;  ///< what follows the tenth name, or "" when nothing does
  } cases[] = {{12, "    … and 2 more\n"}, {10, ""}, {0, ""}};
  for (const auto& c : cases) {
    const std::string ref = "other/set-" + std::to_string(c.files);
    add(ref, c.files);
    Line line = run({"dataset", "pull", ref});
    EXPECT_EQ(line.status, 0) << line.err;
    const std::string saved = "✓  " + std::to_string(c.files) + " file(s) saved to  " + (datasets_dir() / ref).string() + "\n";
    const auto at = line.out.find(saved);
    ASSERT_NE(at, std::string::npos) << line.out;
    std::vector<std::string> names;
    for (int i = 1; i <= c.files; ++i) names.push_back((i == 1 ? "train/part-" : "file-") + std::to_string(10 + i) + ".csv");
    std::sort(names.begin(), names.end());
    std::string want;
    for (size_t i = 0; i < names.size() && i < 10; ++i) want += "    " + names[i] + "\n";
    EXPECT_EQ(line.out.substr(at + saved.size()), want + c.tail) << c.files;
  }
}

// A version pulled first lands inside the dataset's own folder; the dataset pulled then counts
// and lists none of the version's files, nor those of another download whose folder was given
// inside its own, and says which folders it left to them.
TEST_F(Pull, AnotherDownloadsFolderInsideIsNotCounted) {
  add("other/weather", 2);
  add("other/rain", 1);
  const fs::path dest = datasets_dir() / "other/weather";
  ASSERT_EQ(run({"dataset", "pull", "other/weather/3"}).status, 0);
  ASSERT_EQ(run({"dataset", "pull", "other/rain", "--dest", (dest / "rain").string()}).status, 0);
  Line line = run({"dataset", "pull", "other/weather"});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "✓  2 file(s) saved to  " + dest.string() +
                                "\n    file-12.csv\n    train/part-11.csv\n"
                                "ℹ  Not counted:  " + (dest / "versions/3").string() +
                                "  — the download of other/weather/versions/3.\n"
                                "ℹ  Not counted:  " + (dest / "rain").string() + "  — the download of other/rain.\n"))
      << line.out;
  EXPECT_TRUE(fs::exists(dest / "versions/3/file-12.csv"));
}

TEST_F(Pull, AGivenFolderIsResolvedRecordedAndNeverAsksFirst) {
  add("other/weather", 1);
  const fs::path old = dir / "old";
  fs::create_directories(old);
  state::paths::record_dataset("other/weather", old.string());
  dir.write("data/x/earlier.txt", "mine");
  fs::create_symlink(dir / "data", home / "data-link");
  Line line = run({"dataset", "pull", "other/weather", "--dest", "~/data-link/x"});  // nobody to answer
  EXPECT_EQ(line.status, 0) << line.err;
  const fs::path dest = dir / "data/x";
  EXPECT_TRUE(has(line.out, "Saving to:  " + dest.string() + "\n")) << line.out;
  EXPECT_FALSE(has(line.out, "Already downloaded"));
  // Only the files this pull put there are counted and listed, not those already in the folder.
  EXPECT_TRUE(has(line.out, "✓  1 file(s) saved to  " + dest.string() + "\n    train/part-11.csv\n")) << line.out;
  EXPECT_EQ(dir.read("data/x/earlier.txt"), "mine");
  EXPECT_EQ(recorded("other/weather"), dest.string());
}

TEST_F(Pull, ARecordedFolderStillThereAsksFirst) {
  add("other/weather", 1);
  const fs::path old = dir / "old";
  fs::create_directories(old);
  state::paths::record_dataset("other/weather", old.string());

  Line nobody = run({"dataset", "pull", "other/weather"});
  EXPECT_EQ(nobody.status, 2);
  EXPECT_TRUE(has(nobody.out, "⚠  Already downloaded to  " + old.string() + "\n")) << nobody.out;
  EXPECT_TRUE(has(nobody.err, "Re-download / update?  — and there is nobody here to answer it.")) << nobody.err;

  // Blanks around the ref, or another case of it, name the same dataset: its record, its
  // question, no second record.
  for (const char* typed : {" other/weather\t", "Other/Weather"}) {
    Line same = run({"dataset", "pull", typed});
    EXPECT_EQ(same.status, 2) << typed << same.err;
    EXPECT_TRUE(has(same.out, "←  other/weather ─")) << same.out;
    EXPECT_TRUE(has(same.out, "⚠  Already downloaded to  " + old.string() + "\n")) << same.out;
    EXPECT_EQ(state::paths::list_datasets().size(), 1u) << typed;
  }

  Line no = answered({"dataset", "pull", "other/weather"}, "n\n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_TRUE(has(no.out, "ℹ  Skipped.\n")) << no.out;
  EXPECT_EQ(kaggle.count("DownloadDataset"), 0u);
  EXPECT_EQ(recorded("other/weather"), old.string());

  // The datasets folder moved meanwhile: a yes downloads into the new one and records it
  // beside the first, which stays a download of its own.
  state::paths::set_global("datasets_dir", (dir / "moved").string());
  Line yes = answered({"dataset", "pull", "other/weather"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_TRUE(has(yes.out, "Already downloaded to  " + old.string())) << yes.out;
  EXPECT_TRUE(fs::exists(dir / "moved/other/weather/train/part-11.csv"));
  EXPECT_EQ(recorded("other/weather"), (dir / "moved/other/weather").string());
  EXPECT_EQ(state::paths::list_datasets().size(), 2u);

  // Its folders deleted, a recorded dataset downloads again without a word.
  fs::remove_all(dir / "moved");
  fs::remove_all(old);
  Line again = run({"dataset", "pull", "other/weather"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_FALSE(has(again.out, "Already downloaded"));
}

TEST_F(Pull, OnlyADatasetReferenceBecomesAFolder) {
  for (const char* ref : {"titanic", "../x", "a/../../b", "other/weather/../../..", "/etc/x", "other/weather/",
                          "https://www.kaggle.com/datasets/other/weather", "other/weather/\u0663"}) {
    Line line = run({"dataset", "pull", ref});
    EXPECT_EQ(line.status, 1) << ref;
    EXPECT_TRUE(has(line.err, std::string("✗  '") + ref + "' is not a valid dataset reference.\n")) << line.err;
    EXPECT_TRUE(has(line.out, "ℹ  Expected  owner/slug  (optionally  owner/slug/versions/N)\n"
                              "Find the ref with:  tovrin dataset search <query>\n"))
        << line.out;
    EXPECT_FALSE(has(line.out, "Saving to"));
  }
  EXPECT_FALSE(fs::exists(datasets_dir()));
  EXPECT_FALSE(fs::exists(home / "data/x"));
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

// A pull never replaces a file it cannot prove an earlier download of the same dataset put
// there: it names every such file in the way, at any depth, before anything moves, and leaves
// the folder as it was. Only its own files, unchanged, as their record shows them, are replaced.
TEST_F(Pull, NeverReplacesAFileNoEarlierDownloadOfItPutThere) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"README.md", "data"}, {"sub/iris.csv", "1,2"}}),
                      .is_private = false});
  const fs::path dest = dir / "proj";
  const auto pull = [&] { return run({"dataset", "pull", "other/iris", "--dest", dest.string()}); };
  struct Case {
    const char* name;
    std::function<void()> before;
    std::vector<std::string> in_the_way;  ///< relative to the folder; none: the pull goes on
  };
  const Case cases[] = {
      {"the user's file at the top", [&] { dir.write("proj/README.md", "mine"); }, {"README.md"}},
      {"the user's file deeper", [&] { dir.write("proj/sub/iris.csv", "mine"); }, {"sub/iris.csv"}},
      {"a link of the user's", [&] {
         dir.write("elsewhere.md", "mine");
         fs::create_directories(dest);
         fs::create_symlink(dir / "elsewhere.md", dest / "README.md");
       }, {"README.md"}},
      {"another dataset's download", [&] {
         kaggle.add_dataset({.ref = "other/else", .zip = make_zip({{"README.md", "else"}}), .is_private = false});
         ASSERT_EQ(run({"dataset", "pull", "other/else", "--dest", dest.string()}).status, 0);
       }, {"README.md"}},
      {"its own download, edited since", [&] {
         ASSERT_EQ(pull().status, 0);
         std::ofstream(dest / "sub/iris.csv", std::ios::app) << "mine";
       }, {"sub/iris.csv"}},
      {"its own download, as it left it", [&] { ASSERT_EQ(pull().status, 0); }, {}},
      // An entry without a files record (an older release's) proves nothing: the user's
      // files written there since are theirs.
      {"an older release's download of it there", [&] {
         dir.write("proj/README.md", "old");
         dir.write("proj/sub/iris.csv", "mine");
         state::paths::record_dataset("other/iris", dest.string());
       }, {"README.md", "sub/iris.csv"}},
      {"the previous release's download, its files record damaged", [&] {
         ASSERT_EQ(pull().status, 0);
         std::ofstream(dest / "sub/iris.csv", std::ios::app) << "mine";
         state::paths::record_dataset("other/iris", dest.string());  // its entry, without the mark
         for (const auto& record : fs::directory_iterator(state::identity::config_dir() / "downloads")) {
           std::ofstream(record.path(), std::ios::trunc) << "{";
         }
       }, {"sub/iris.csv"}},
      {"a folder where a file goes", [&] { dir.write("proj/README.md/mine.txt", "mine"); }, {"README.md"}},
      {"a file where a folder goes", [&] { dir.write("proj/sub", "mine"); }, {"sub"}},
      {"a link to a folder where a folder goes", [&] {
         dir.write("elsewhere/iris.csv", "mine");
         fs::create_directories(dest);
         fs::create_directory_symlink(dir / "elsewhere", dest / "sub");
       }, {"sub"}},
  };
  // Its own download edited since, the record of its files gone or damaged (a run killed
  // before it was written, a full disk, a hand): the entry saying it was made, nothing proves
  // the files, and the edit stays.
  const auto damaged = [&](const std::string& held) {
    return [&, held] {
      ASSERT_EQ(pull().status, 0);
      std::ofstream(dest / "sub/iris.csv", std::ios::app) << "mine";
      const fs::path records = state::identity::config_dir() / "downloads";
      for (const auto& record : fs::directory_iterator(records)) {
        if (held == "<gone>") {
          fs::remove(record.path());
        } else {
          std::ofstream(record.path(), std::ios::trunc) << held;
        }
      }
    };
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const char* held : {"<gone>", "", "[]", "\"text\"", "5", "null", "true", "{}", "{\"key\":",
                           "{\"key\": \"other/iris\", \"folder\": 7, \"files\": []}"}) {
    all.push_back({held, damaged(held), {"sub/iris.csv"}});
  }
  for (const auto& c : all) {
    c.before();
    std::map<fs::path, std::string> was;
    for (const auto& entry : fs::recursive_directory_iterator(dest)) {
      if (!entry.is_directory()) was[entry.path()] = entry.is_symlink() ? "link" : base::file::read(entry.path());
    }
    Line line = pull();
    if (c.in_the_way.empty()) {
      EXPECT_EQ(line.status, 0) << c.name << line.err;
      EXPECT_EQ(dir.read("proj/README.md"), "data") << c.name;
    } else {
      std::string want = "❌  Not saving other/iris in " + dest.string() + ": " + std::to_string(c.in_the_way.size()) +
                         " file(s) there are not from an earlier download of it.\n";
      for (const auto& rel : c.in_the_way) want += "    " + (dest / rel).string() + "\n";
      want += "    Nothing was saved; move them away, or pull into another folder with --dest.\n";
      EXPECT_EQ(line.status, 1) << c.name;
      EXPECT_EQ(line.err, want) << c.name;
      std::map<fs::path, std::string> now;
      for (const auto& entry : fs::recursive_directory_iterator(dest)) {
        if (!entry.is_directory()) now[entry.path()] = entry.is_symlink() ? "link" : base::file::read(entry.path());
      }
      EXPECT_EQ(now, was) << c.name;
    }
    fs::remove_all(dest);
    state::paths::remove_dataset_record("other/iris");
    state::paths::remove_dataset_record("other/else");
  }
}

// A file of the user's holding the very bytes of one of the dataset's loses nothing, yet nothing
// proves it the download's: it stays as it is, its mode too, is neither counted nor recorded, and
// deleting the download's files leaves it.
TEST_F(Pull, AFileOfTheUsersWithTheVeryBytesStaysTheirs) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"README.md", "data"}, {"sub/iris.csv", "1,2"}}),
                      .is_private = false});
  const fs::path dest = dir / "proj";
  dir.write("proj/README.md", "data");
  fs::permissions(dest / "README.md", fs::perms::owner_read);
  struct stat before {};
  ASSERT_EQ(::stat((dest / "README.md").c_str(), &before), 0);
  Line line = run({"dataset", "pull", "other/iris", "--dest", dest.string()});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "✓  1 file(s) saved to  " + dest.string() + "\n    sub/iris.csv\n")) << line.out;
  struct stat after {};
  ASSERT_EQ(::stat((dest / "README.md").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  Line removed = answered({"dataset", "remove", "other/iris", "--files"}, "y\n");
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(dir.read("proj/README.md"), "data");
  EXPECT_FALSE(fs::exists(dest / "sub"));
}

// A re-pull puts its files in place through the folders it checked: a folder swapped for a link
// to a folder of the user's between a file's exchange and its check (the files of the same
// names there) never turns the exchange, its check or the swap back onto the user's files,
// whichever file the swap comes at, and whether or not the file that came out is proven.
TEST_F(Pull, AFolderSwappedForALinkAtTheExchangeTakesNothingOfTheUsers) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"s/a.csv", "new"}, {"s/b.csv", "new"}}), .is_private = false});
  const fs::path dest = dir / "proj";
  for (const bool proven : {true, false}) {
    for (const char* swap_at : {"s/a.csv", "s/b.csv"}) {
      SCOPED_TRACE(std::string(swap_at) + (proven ? " proven" : " replaced after the proof"));
      ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
      dir.write("user/a.csv", "mine");
      dir.write("user/b.csv", "mine");
      Line line = pulled_with({"dataset", "pull", "other/iris", "--dest", dest.string()}, [&](const fs::path& rel) {
        if (!proven && rel == "s/a.csv") {
          // b.csv is another file by the time it is exchanged: it goes back where it came from.
          fs::remove(dest / "s/b.csv");
          dir.write("proj/s/b.csv", "replaced");
        }
        if (rel == swap_at) {
          fs::rename(dest / "s", dir / "moved");
          fs::create_directory_symlink(dir / "user", dest / "s");
        }
      });
      EXPECT_EQ(dir.read("user/a.csv"), "mine") << line.out << line.err;
      EXPECT_EQ(dir.read("user/b.csv"), "mine");
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dest / "s")));
      if (!proven) {
        EXPECT_EQ(dir.read("moved/b.csv"), "replaced");
      }
      EXPECT_EQ(line.status, proven ? 0 : 1) << line.err;
      fs::remove(dest / "s");
      fs::remove_all(dest);
      fs::remove_all(dir / "user");
      fs::remove_all(dir / "moved");
      state::paths::remove_dataset_record("other/iris");
    }
  }
}

// A file of the user's that a re-pull swapped out, once proven, and must send back is never
// lost: the way back swaps only with the very file the pull put there, puts it back where the
// name is free again, and where the user saved another file at that name meanwhile, it stays in
// the scratch folder, named, never deleted with it. The pull ends in a refusal, never a failure
// of the system's.
TEST_F(Pull, TheWayBackLosesNoFileOfTheUsers) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", "new"}, {"b.csv", "new"}}), .is_private = false});
  const fs::path dest = dir / "proj";
  const auto save = [&](const char* bytes) {  // as an editor saves b.csv: a new file renamed over it
    dir.write("saving", bytes);
    fs::rename(dir / "saving", dest / "b.csv");
  };
  struct Case {
    const char* name;
    std::function<void()> at_exchange;  ///< as b.csv is exchanged
    const char* at_b;                   ///< what b.csv holds then
    bool kept;                          ///< the user's first save stays in the scratch folder
  };
  const Case cases[] = {
      {"saved again", [&] { save("second save"); }, "second save", true},
      {"renamed away", [&] { fs::rename(dest / "b.csv", dest / "b.bak"); }, "first save", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
    Line line = pulled_with({"dataset", "pull", "other/iris", "--dest", dest.string()}, [&](const fs::path& rel) {
      if (rel == "a.csv") save("first save");  // b.csv, proven, is the user's now
      if (rel == "b.csv") c.at_exchange();
    });
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(dir.read("proj/b.csv"), c.at_b);
    std::vector<fs::path> scratch;
    for (const auto& e : fs::directory_iterator(dest)) {
      if (service::datasets::is_download_scratch(e.path().filename().string())) scratch.push_back(e.path());
    }
    const std::string head = "❌  Not saving other/iris in " + dest.string() +
                             ": 1 file(s) there are not from an earlier download of it.\n    " + (dest / "b.csv").string();
    const std::string tail = "\n    Its other files were saved; move these away and pull again.\n";
    if (c.kept) {
      ASSERT_EQ(scratch.size(), 1u) << line.err;
      const fs::path kept = scratch.front() / "unpacked/b.csv";
      EXPECT_EQ(base::file::read(kept), "first save");
      EXPECT_EQ(line.err.substr(line.err.find("❌")), head + "\n    Kept  " + kept.string() + "  — it stood at  " +
                                                         (dest / "b.csv").string() +
                                                         ", and another file took that name meanwhile." + tail);
    } else {
      EXPECT_EQ(scratch.size(), 0u);
      EXPECT_EQ(dir.read("proj/b.bak"), "new");
      EXPECT_EQ(line.err.substr(line.err.find("❌")), head + tail);
    }
    fs::remove_all(dest);
    state::paths::remove_dataset_record("other/iris");
  }
}

// The scratch folder goes with the pull that made it, made in the folder held and taken from
// there: the download's folder swapped for a link to another of the user's folders midway
// leaves no scratch folder beside the files the pull saved, and nothing in the folder the link
// leads to.
TEST_F(Pull, TheScratchFolderGoesWithThePullWhereverItsFolderWent) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", "new"}, {"b.csv", "new"}}), .is_private = false});
  const fs::path dest = dir / "proj";
  ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
  dir.write("user/notes.txt", "mine");
  Line line = pulled_with({"dataset", "pull", "other/iris", "--dest", dest.string()}, [&](const fs::path& rel) {
    if (rel != "a.csv") return;
    fs::rename(dest, dir / "moved");
    fs::create_directory_symlink(dir / "user", dest);
  });
  EXPECT_EQ(line.status, 0) << line.err;
  const auto names = [](const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  };
  EXPECT_EQ(names(dir / "moved"), (std::set<std::string>{"a.csv", "b.csv"}));
  EXPECT_EQ(names(dir / "user"), std::set<std::string>{"notes.txt"});
}

// A proven file the user writes in place (the same file, new bytes) before its exchange is the
// user's: it goes back to its name with their bytes, named, no "saved" line over it; and where
// the pull is killed between the exchange and its check, the sweep after keeps it.
// A file whose name in the archive is not UTF-8 is saved under the name it is recorded by: an
// update of the dataset replaces it as its own.
TEST_F(Pull, AFileNamedOtherThanInUtf8IsSavedAsRecorded) {
  const auto zip_of = [](const std::string& bytes) {
    std::string zip = make_zip({{"ok.csv", bytes}, {"cafX.csv", bytes}});
    dataset_test::set_raw_name(zip, "cafX.csv", "caf\xe9.csv");
    return zip;
  };
  const fs::path dest = dir / "proj";
  for (const std::string bytes : {"first", "second"}) {
    kaggle.add_dataset({.ref = "other/iris", .zip = zip_of(bytes), .is_private = false});
    const auto line = run({"dataset", "pull", "other/iris", "--dest", dest.string()});
    ASSERT_EQ(line.status, 0) << bytes << "\n" << line.out << line.err;
    EXPECT_TRUE(has(line.out, "2 file(s)")) << line.out;
    EXPECT_EQ(dir.read("proj/caf\u0398.csv"), bytes);
  }
}

// A re-pull replaces only the files it proves its own: a user's file of a name that only looks
// alike keeps its bytes, and a downloaded file the user hard-linked elsewhere is no longer proven
// (its link count changed it), so both names keep theirs and nothing is saved.
TEST_F(Pull, AReplacedFileGoesOnlyUnderItsOwnName) {
  const fs::path dest = dir / "proj";
  const auto version = [&](const char* bytes) {
    kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", bytes}}), .is_private = false});
    return run({"dataset", "pull", "other/iris", "--dest", dest.string()});
  };
  ASSERT_EQ(version("v1").status, 0);
  dir.write("proj/A.csv", "look-alike");
  dir.write("proj/a.csv ", "look-alike");
  const Line second = version("v2");
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(dir.read("proj/a.csv"), "v2");
  EXPECT_EQ(dir.read("proj/A.csv"), "look-alike");
  EXPECT_EQ(dir.read("proj/a.csv "), "look-alike");

  fs::create_hard_link(dest / "a.csv", dir / "mine.csv");
  const Line third = version("v3");
  EXPECT_EQ(third.status, 1) << third.out << third.err;
  EXPECT_EQ(dir.read("proj/a.csv"), "v2");
  EXPECT_EQ(dir.read("mine.csv"), "v2");
}

// Only the files the archive wrote move in from the scratch folder, each while it is still the
// very file written: one another process put there (beside them, in place of one, in a folder of
// theirs, or a hard link to a file of its own) stays where it was with its bytes, is named, is no
// file of the record, replaces nothing, and the removal of the download's files leaves it. So
// does a folder put there holding nothing but a folder, beside them or in one of theirs.
TEST_F(Pull, OnlyTheFilesTheArchiveWroteMoveInFromTheScratchFolder) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", "v1"}, {"sub/b.csv", "v1"}}), .is_private = false});
  const fs::path dest = dir / "proj";
  const std::vector<std::string> argv = {"dataset", "pull", "other/iris", "--dest", dest.string()};
  dir.write("victim.csv", "mine");
  const auto held = [](const fs::path& path) { return fs::exists(path) ? base::file::read(path) : "(gone)"; };
  struct Case {
    const char* name;
    const char* at;  ///< below the unpacked archive
    bool hard_link;  ///< to victim.csv
    bool again;      ///< over an earlier download
    bool folder = false;  ///< a folder holding an empty one, "inner"
  };
  const Case cases[] = {
      {"beside the download's files", "planted.csv", false, false},
      {"in place of one", "a.csv", false, false},
      {"in a folder of the download's", "sub/planted.csv", false, false},
      {"a hard link in place of one", "a.csv", true, false},
      {"in place of one, over an earlier download", "a.csv", false, true},
      {"a folder beside the download's files", "planted", false, false, true},
      {"a folder in a folder of the download's", "sub/planted", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.again) {
      ASSERT_EQ(run(argv).status, 0);
    }
    fs::path planted;
    const Line line = pulled_by(argv, [&](const pull::Options& o) {
      return pull::run_with(o, {.unpacked = [&](const fs::path& unpacked) {
                              planted = unpacked / c.at;
                              const fs::path made = unpacked / "made";
                              if (c.folder) {
                                fs::create_directories(made / "inner");
                              } else if (c.hard_link) {
                                fs::create_hard_link(dir / "victim.csv", made);
                              } else {
                                std::ofstream(made) << "planted";
                              }
                              fs::rename(made, planted);
                            }});
    });
    EXPECT_EQ(line.status, 0) << line.out << line.err;
    const std::string bytes = c.hard_link ? "mine" : "planted";
    const auto intact = [&] { return c.folder ? fs::is_directory(planted / "inner") : held(planted) == bytes; };
    EXPECT_TRUE(intact());
    EXPECT_TRUE(has(line.out, "⚠  Kept  " + planted.string() + "  — not the download's.\n")) << line.out;
    EXPECT_EQ(dir.read("proj/sub/b.csv"), "v1");
    if (c.again) {
      EXPECT_EQ(dir.read("proj/a.csv"), "v1");
    } else {
      EXPECT_FALSE(fs::exists(dest / c.at));
    }
    const auto record = state::downloads::files_of(download("other/iris", dest));
    ASSERT_TRUE(record);
    for (const auto& file : record->files) {
      EXPECT_NE(held(dest / file.path), bytes) << file.path;
    }
    ASSERT_TRUE(record->folders);
    EXPECT_EQ(std::count(record->folders->begin(), record->folders->end(), c.at), 0);

    EXPECT_EQ(answered({"dataset", "remove", "other/iris", "--files"}, "y\n").status, 0);
    EXPECT_TRUE(intact());
    EXPECT_EQ(dir.read("victim.csv"), "mine");
    fs::remove_all(dest);
  }
}

TEST_F(Pull, AFileWrittenInPlaceAfterTheProofIsTheUsers) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", "new"}, {"b.csv", "new"}}), .is_private = false});
  const fs::path dest = dir / "proj";
  const auto written = [&](std::ios::openmode mode, const char* bytes) {
    return [&dest, mode, bytes] { std::ofstream(dest / "b.csv", std::ios::binary | mode) << bytes; };
  };
  struct Case {
    const char* name;
    std::function<void()> edit;  ///< at a.csv's exchange, b.csv proven by then
    const char* after;
  };
  const Case cases[] = {
      {"appended", written(std::ios::app, "+mine"), "new+mine"},
      {"truncated and written", written(std::ios::trunc, "mine"), "mine"},
      {"written over, same size", written(std::ios::in | std::ios::out, "NEW"), "NEW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
    Line line = pulled_with({"dataset", "pull", "other/iris", "--dest", dest.string()}, [&](const fs::path& rel) {
      if (rel == "a.csv") c.edit();
    });
    EXPECT_EQ(line.status, 1) << line.out;
    EXPECT_EQ(dir.read("proj/b.csv"), c.after);
    EXPECT_FALSE(has(line.out, "saved to")) << line.out;
    EXPECT_TRUE(has(line.err, "1 file(s) there are not from an earlier download of it.\n    " + (dest / "b.csv").string()))
        << line.err;
    fs::remove_all(dest);
    state::paths::remove_dataset_record("other/iris");
  }
  // Killed right after b.csv's exchange: the user's bytes are in the scratch folder, and stay.
  ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
  testing_support::ForkedHolder killed(
      [&] {
        pulled_with({"dataset", "pull", "other/iris", "--dest", dest.string()}, [&](const fs::path& rel) {
          if (rel == "a.csv") std::ofstream(dest / "b.csv", std::ios::binary | std::ios::app) << "+mine";
          if (rel == "b.csv") ::_exit(9);
        });
        ::_exit(1);
      },
      {dest, state::identity::config_dir()});
  ASSERT_EQ(killed.kill(), 9);
  run({"dataset", "pull", "other/iris", "--dest", dest.string()});  // sweeps the killed one's scratch folder
  bool kept = false;
  for (const auto& e : fs::recursive_directory_iterator(dest)) {
    if (e.is_regular_file() && base::file::read(e.path()) == "new+mine") kept = true;
  }
  EXPECT_TRUE(kept);
}

// A pull killed as it moves its files in leaves them known as the download's: each is recorded as
// it is put in place, and one being put in place as the kill came counts while it stands there
// as it was. The scratch folder it left, the file the last one replaced in it, goes at the next
// command that sweeps there: nothing of the download's is left behind.
TEST_F(Pull, AKilledPullsFilesStayItsOwn) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", "new"}, {"b.csv", "new"}, {"c.csv", "new"}}),
                      .is_private = false});
  const fs::path dest = dir / "proj";
  ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
  testing_support::ForkedHolder killed(
      [&] {
        pulled_with({"dataset", "pull", "other/iris", "--dest", dest.string()}, [](const fs::path& rel) {
          if (rel == "b.csv") ::_exit(9);  // right after its exchange, as a SIGKILL would end it
        });
        ::_exit(1);
      },
      {dest, state::identity::config_dir()});
  ASSERT_EQ(killed.kill(), 9);
  const auto record = state::downloads::files_of(download("other/iris", dest));
  ASSERT_TRUE(record);
  for (const char* name : {"a.csv", "b.csv", "c.csv"}) {
    const auto now = state::downloads::placed_file(dest / name, name);
    EXPECT_NE(std::find(record->files.begin(), record->files.end(), *now), record->files.end()) << name;
  }
  Line line = answered({"dataset", "remove", "other/iris", "--files"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "✓  Deleted  " + dest.string() + "\n")) << line.out;
  EXPECT_FALSE(fs::exists(dest));
}

// Two pulls of one dataset into one folder, or a pull and the removal of its files, run one
// after the other: the second, begun as the first moves its files in, waits for the first's
// record and then reads it. It never empties or folds away the first's journal under it; the
// record ends holding every file of the download, or the removal takes them all.
TEST_F(Pull, APullAndAnotherOfItsDownloadRunOneAfterTheOther) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", "new"}, {"b.csv", "new"}, {"c.csv", "new"}}),
                      .is_private = false});
  const fs::path dest = dir / "proj";
  const fs::path records = state::identity::config_dir() / "downloads";
  const auto journals = [&] {
    std::string text;
    for (const auto& entry : fs::directory_iterator(records)) {
      if (entry.path().extension() == ".journal") text += base::file::read(entry.path());
    }
    return text;
  };
  struct Case {
    const char* name;
    std::function<int(const pull::Options&)> second;  ///< run as the first exchanges b.csv
    bool removes = false;                              ///< whether it takes the download's files
  };
  const Case cases[] = {
      {"a pull", [](const pull::Options& o) { return pull::run(o); }},
      {"a removal of its files",
       [](const pull::Options& o) { return commands::dataset::remove::run({o.owner_slug, true}); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
    std::string journal_before, journal_after;
    int second = -1;
    Typed yes("y\n");  // the removal's question
    Line first = pulled_by(
        {"dataset", "pull", "other/iris", "--dest", dest.string()},
        [&](const pull::Options& o) {
          std::future<void> other;  // waited for as this pull ends, whatever it held let go
          return pull::run_with(o, {.exchanged = [&](const fs::path& rel) {
                                      if (rel != "b.csv") return;
                                      journal_before = journals();
                                      other = std::async(std::launch::async, [&second, &c, o] {
                                        try {
                                          second = c.second(o);
                                        } catch (const std::exception&) {
                                          second = 1;
                                        }
                                      });
                                      // Until it ends, or waits for this one.
                                      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                                      while (other.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
                                             !lock_awaited_in(records) && std::chrono::steady_clock::now() < give_up) {
                                      }
                                      journal_after = journals();
                                    }});
        },
        yes.terminal());
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second, 0) << first.err;
    // Every file of the batch b.csv moves in is told before any of it moves.
    EXPECT_TRUE(has(journal_before, R"({"placing": {"path": "c.csv")")) << journal_before;
    EXPECT_EQ(journal_after, journal_before);
    EXPECT_EQ(journals(), "");
    if (!c.removes) {  // the record holds all the download's files, and its removal takes them
      const auto record = state::downloads::files_of(download("other/iris", dest));
      ASSERT_TRUE(record);
      EXPECT_EQ(record->folder, dest.string());
      for (const char* name : {"a.csv", "b.csv", "c.csv"}) {
        const auto now = state::downloads::placed_file(dest / name, name);
        EXPECT_NE(std::find(record->files.begin(), record->files.end(), *now), record->files.end()) << name;
      }
      EXPECT_EQ(answered({"dataset", "remove", "other/iris", "--files"}, "y\n").status, 0);
    }
    EXPECT_FALSE(fs::exists(dest));
    EXPECT_FALSE(state::paths::get_dataset_record("other/iris"));
  }
}

// A file put in the way of one of the download's after the check, while the files are moved
// in, ends the pull as the check would have: status 1, no "saved" line, the file named and
// left as it is, the others put in place and recorded, and the failure document under --json.
TEST_F(Pull, AFileSwappedUnderTheMoveEndsThePull) {
  kaggle.add_dataset({.ref = "other/iris", .zip = make_zip({{"a.csv", "new"}, {"b.csv", "new"}}), .is_private = false});
  const fs::path dest = dir / "proj";
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "");
    ASSERT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
    std::vector<std::string> argv = {"dataset", "pull", "other/iris", "--dest", dest.string()};
    if (json) argv.insert(argv.begin(), "--json");
    // At a.csv's exchange, the user puts a file of their own at b.csv.
    Line line = pulled_with(argv, [&](const fs::path& rel) {
      if (rel != "a.csv") return;
      fs::remove(dest / "b.csv");
      dir.write("proj/b.csv", "mine");
    });
    EXPECT_EQ(line.status, 1);
    const std::string first = "Not saving other/iris in " + dest.string() +
                              ": 1 file(s) there are not from an earlier download of it.";
    const std::string refusal = "❌  " + first + "\n    " + (dest / "b.csv").string() +
                                "\n    Its other files were saved; move these away and pull again.\n";
    EXPECT_EQ(line.err.substr(line.err.find("❌")), refusal) << line.err;
    EXPECT_FALSE(has(line.out, "saved to")) << line.out;
    if (json) {
      const auto doc = base::Json::parse(line.out);
      EXPECT_EQ(doc["ok"], false);
      // The first line as it stands, and what its last line says: part of the download is in place.
      EXPECT_EQ(doc["data"], base::Json({{"reason", "REFUSED"}, {"message", first}, {"others_saved", true}}));
    }
    EXPECT_EQ(dir.read("proj/b.csv"), "mine");
    EXPECT_EQ(dir.read("proj/a.csv"), "new");
    // What it put in place is recorded as its own: the next pull replaces it, once b.csv is moved.
    fs::remove(dest / "b.csv");
    EXPECT_EQ(run({"dataset", "pull", "other/iris", "--dest", dest.string()}).status, 0);
    fs::remove_all(dest);
    state::paths::remove_dataset_record("other/iris");
  }
}

// Under --json, files in the way end the pull with the failure document its other failures
// write, and nothing is saved.
TEST_F(Pull, FilesInTheWayWriteAFailureDocument) {
  add("other/weather", 1);
  const fs::path dest = dir / "proj";
  dir.write("proj/train/part-11.csv", "mine");
  Line line = run({"--json", "dataset", "pull", "other/weather", "--dest", dest.string()});
  EXPECT_EQ(line.status, 1);
  const auto doc = base::Json::parse(line.out);
  EXPECT_EQ(doc["ok"], false) << line.out;
  EXPECT_EQ(doc["command"], "dataset") << line.out;
  EXPECT_EQ(doc["data"], base::Json({{"reason", "REFUSED"},
                                     {"message", "Not saving other/weather in " + dest.string() +
                                                     ": 1 file(s) there are not from an earlier download of it."},
                                     {"others_saved", false}}));
  EXPECT_TRUE(has(line.err, "❌  Not saving other/weather in ")) << line.err;
  EXPECT_EQ(dir.read("proj/train/part-11.csv"), "mine");
}

// A records file holding JSON of another type than an object, no JSON or bytes that are not
// UTF-8 is kept aside as a damaged one is, with one line, and the command goes on: a pull
// records afresh, a listing and a removal read an empty index.
TEST_F(Pull, AnIndexThatHoldsNoObjectIsKeptAsideAndTheCommandGoesOn) {
  add("other/weather", 1);
  const fs::path index = state::identity::config_dir() / "datasets.json";
  const fs::path aside = index.parent_path() / "datasets.damaged.json";
  const std::string line_aside =
      "⚠  The download records in  " + index.string() + "  could not be read: kept them aside as  " + aside.string() + "\n";
  fs::create_directories(index.parent_path());
  for (const char* held : {"[1, 2]", "\"other/weather\"", "7", "null", "{bad", "\xff\xfe{}",
                           "{\"a\xff\": {\"path\": \"x\"}}", "{\"other/weather\": {\"path\": \"\xff\"}}"}) {
    for (const std::vector<std::string>& argv : {std::vector<std::string>{"dataset", "pull", "other/weather"},
                                                 {"dataset", "list", "--local"},
                                                 {"dataset", "remove", "other/weather"}}) {
      std::ofstream(index) << held;
      Line line = run(argv);
      EXPECT_EQ(line.status, 0) << held << argv[1] << line.err;
      EXPECT_TRUE(has(line.out, line_aside)) << held << argv[1] << line.out;
      EXPECT_EQ(base::file::read(aside), held) << held << argv[1];
      fs::remove(aside);
    }
  }
  EXPECT_EQ(kaggle.count("DownloadDataset"), 8u);
}

// A records file that holds no JSON (cut by hand) is not written over, with every other
// download's record in it: it is kept aside, one line names both, and the pull records afresh.
TEST_F(Pull, AnIndexThatIsNoJsonIsKeptAsideAndNamed) {
  add("other/weather", 1);
  const fs::path index = state::identity::config_dir() / "datasets.json";
  const std::string cut = R"({"other/rain": {"path": "/data/rai)";
  fs::create_directories(index.parent_path());
  std::ofstream(index) << cut;
  Line line = run({"dataset", "pull", "other/weather"});
  EXPECT_EQ(line.status, 0) << line.err;
  const fs::path aside = index.parent_path() / "datasets.damaged.json";
  EXPECT_TRUE(has(line.out, "⚠  The download records in  " + index.string() +
                                "  could not be read: kept them aside as  " + aside.string() + "\n"))
      << line.out;
  std::ifstream kept(aside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), cut);
  EXPECT_EQ(state::paths::list_datasets(),
            (std::vector<state::paths::DatasetRecord>{{"other/weather", (datasets_dir() / "other/weather").string()}}));
}

TEST_F(Pull, AFailedDownloadRecordsNothingAndLeavesNoFolder) {
  std::string zip = make_zip({{"a.csv", std::string(3000, 'a')}});
  kaggle.add_dataset({.ref = "other/weather", .zip = zip, .is_private = false, .zip_cut_after = 100});
  Line line = run({"dataset", "pull", "other/weather"});
  EXPECT_EQ(line.status, 1);
  EXPECT_FALSE(state::paths::get_dataset_record("other/weather"));
  EXPECT_FALSE(fs::exists(datasets_dir() / "other"));
}

TEST_F(Pull, NoUnzipKeepsTheArchiveAndJsonModePrintsNoDocument) {
  add("other/weather", 2);
  Line line = run({"--json", "dataset", "pull", "other/weather", "--no-unzip"});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(line.out, "");
  EXPECT_TRUE(has(line.err, "✓  1 file(s) saved to  ")) << line.err;
  EXPECT_TRUE(has(line.err, "    weather.zip\n")) << line.err;
  EXPECT_TRUE(fs::exists(datasets_dir() / "other/weather/weather.zip"));
}

}  // namespace
}  // namespace dataset_commands_test

// dataset remove: forgetting a download, and deleting its folder only where that is safe.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "base/file.h"
#include "command_fixture.h"
#include "commands/dataset/folder_removal.h"
#include "service/zip_builder.h"
#include "state/download_files.h"
#include "state/download_records.h"
#include "state/identity.h"

namespace dataset_commands_test {
namespace {

class Remove : public DatasetCommand {
 protected:
  /// `ref` pulled for real from an archive holding `entries` (a.csv alone by default): its folder.
  fs::path pulled(const std::string& ref, const std::vector<dataset_test::ZipEntry>& entries = {{"a.csv", "x"}}) {
    kaggle.add_dataset({.ref = ref, .zip = dataset_test::make_zip(entries), .is_private = false});
    Line line = answered({"dataset", "pull", ref}, "y\n");
    EXPECT_EQ(line.status, 0) << line.out << line.err;
    return datasets_dir() / ref;
  }

  /// A download an older release recorded: its folder with one file, recorded under `ref`, and
  /// no record of the files it put there.
  fs::path downloaded(const std::string& ref) {
    const fs::path folder = datasets_dir() / ref;
    fs::create_directories(folder);
    std::ofstream(folder / "a.csv") << "x";
    state::paths::record_dataset(ref, folder.string());
    return folder;
  }
};

TEST_F(Remove, ForgetsTheEntryAndKeepsTheFolderUnlessAsked) {
  Line unknown = run({"dataset", "remove", "o/never"});
  EXPECT_EQ(unknown.status, 0);
  EXPECT_EQ(unknown.out, "⚠  'o/never' not found in local index.\n");

  const fs::path folder = downloaded("o/kept");
  Line line = run({"dataset", "remove", "o/kept"});
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_EQ(line.out, "✓  Removed  o/kept  from local index.\n");
  EXPECT_TRUE(fs::exists(folder / "a.csv"));
  EXPECT_FALSE(state::paths::get_dataset_record("o/kept"));

  // Blanks around the ref, or another case of it, name the same record; one kept with the
  // blanks is found as typed.
  downloaded("o/spaced");
  downloaded("o/cased");
  state::paths::record_dataset(" o/old ", (dir / "old").string());
  for (const auto& [typed, key] : {std::pair{" o/spaced\t", "o/spaced"}, std::pair{" o/old ", " o/old "},
                                   std::pair{"O/Cased ", "o/cased"}}) {
    Line spaced = run({"dataset", "remove", typed});
    EXPECT_EQ(spaced.status, 0) << spaced.err;
    EXPECT_EQ(spaced.out, "✓  Removed  " + std::string(key) + "  from local index.\n");
  }
  EXPECT_TRUE(state::paths::list_datasets().empty());

  // With --files but the folder already gone: nothing asked, the entry forgotten, and the
  // line before says nothing was deleted.
  state::paths::record_dataset("o/gone", (dir / "gone").string());
  Line gone = run({"dataset", "remove", "o/gone", "--files"});
  EXPECT_EQ(gone.status, 0) << gone.err;
  EXPECT_EQ(gone.out, "ℹ  Deleted nothing in  " + (dir / "gone").string() +
                          "  — nothing of the download was left to delete.\n✓  Removed  o/gone  from local index.\n");
}

// Records an older release kept under several spellings of one dataset: the one named exactly
// goes; any other spelling names them all, and is refused, naming them, with nothing changed.
TEST_F(Remove, SeveralRecordsOfOneDatasetAreRemovedOneByOne) {
  downloaded("o/Data");
  downloaded("O/DATA");
  downloaded("o/data/versions/2");
  state::paths::record_dataset("o/data/3", (dir / "v3").string());
  const auto before = state::paths::list_datasets();
  Line several = run({"dataset", "remove", " o/data ", "--files"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.err, "✗  'o/data' names 2 recorded downloads:  o/Data,  O/DATA\n");
  EXPECT_EQ(several.out, "ℹ  Remove each as it is listed:  tovrin dataset remove <ref>\n");
  EXPECT_EQ(state::paths::list_datasets(), before);

  Line exact = run({"dataset", "remove", "O/DATA"});
  EXPECT_EQ(exact.out, "✓  Removed  O/DATA  from local index.\n");
  Line last = run({"dataset", "remove", "o/data"});
  EXPECT_EQ(last.out, "✓  Removed  o/Data  from local index.\n");
  // A version is named in either of its forms.
  Line version = run({"dataset", "remove", "O/data/versions/03"});
  EXPECT_EQ(version.out, "✓  Removed  o/data/3  from local index.\n");
  EXPECT_EQ(state::paths::list_datasets(),
            (std::vector<state::paths::DatasetRecord>{{"o/data/versions/2", (datasets_dir() / "o/data/versions/2").string()}}));
  EXPECT_TRUE(fs::exists(datasets_dir() / "o/Data/a.csv"));
}

TEST_F(Remove, DeletesTheFolderOnlyAfterAYes) {
  const fs::path folder = pulled("o/data");
  Line nobody = run({"dataset", "remove", "o/data", "--files"});
  EXPECT_EQ(nobody.status, 2);
  EXPECT_TRUE(has(nobody.err, "Delete the folder yourself, or run this in a terminal.\n")) << nobody.err;
  // Under --json nothing is asked, a terminal or not: the remedy names what works there.
  Line json = answered({"--json", "dataset", "remove", "o/data", "--files"}, "y\n");
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(base::Json::parse(json.out)["data"]["remedy"],
            "Delete the folder yourself, or run this in a terminal without --json.")
      << json.out;

  Line no = answered({"dataset", "remove", "o/data", "--files"}, "n\n");
  EXPECT_EQ(no.status, 0) << no.err;
  EXPECT_TRUE(has(no.out, "ℹ  Left on disk.\n")) << no.out;
  EXPECT_TRUE(fs::exists(folder / "a.csv"));
  EXPECT_TRUE(state::paths::get_dataset_record("o/data"));

  Line yes = answered({"dataset", "remove", "o/data", "--files"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_TRUE(has(yes.out, "✓  Deleted  " + folder.string() + "\n✓  Removed  o/data  from local index.\n")) << yes.out;
  EXPECT_FALSE(fs::exists(folder));
  // The owner's folder the pull made goes with it, once empty; the datasets folder stays.
  EXPECT_FALSE(fs::exists(datasets_dir() / "o"));
  EXPECT_TRUE(fs::is_directory(datasets_dir()));
  EXPECT_FALSE(state::paths::get_dataset_record("o/data"));
}

// A download's folder that holds another's (a version pulled into its own folder below, or one
// recorded at the very folder) is deleted but for that one, which the command names first, and
// whose record stays; one that is another's folder itself is not deleted at all.
TEST_F(Remove, AnotherDownloadsFolderIsNeverDeleted) {
  const fs::path folder = pulled("o/data", {{"a.csv", "x"}, {"versions/notes.txt", "x"}});
  const fs::path version = pulled("o/data/versions/3");
  Line yes = answered({"dataset", "remove", "o/data", "--files"}, "y\n");
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_TRUE(has(yes.out, "ℹ  Kept  " + version.string() + "  — the download of o/data/versions/3.\n")) << yes.out;
  EXPECT_TRUE(has(yes.out, "✓  Deleted  " + folder.string() + "  but for the downloads kept in it.\n"
                           "✓  Removed  o/data  from local index.\n"))
      << yes.out;
  EXPECT_EQ(base::file::read(version / "a.csv"), "x");
  EXPECT_FALSE(fs::exists(folder / "a.csv"));
  EXPECT_FALSE(fs::exists(folder / "versions/notes.txt"));
  EXPECT_EQ(state::paths::list_datasets(),
            (std::vector<state::paths::DatasetRecord>{{"o/data/versions/3", version.string()}}));

  state::paths::record_dataset("o/same", version.string());
  Line shared = run({"dataset", "remove", "o/same", "--files"});  // nothing to ask
  EXPECT_EQ(shared.status, 0) << shared.err;
  EXPECT_EQ(shared.out, "ℹ  Kept  " + version.string() +
                            "  — the download of o/data/versions/3.\n✓  Removed  o/same  from local index.\n");
  EXPECT_EQ(base::file::read(version / "a.csv"), "x");
}

// A download's folder the user keeps a project in, at any depth (a killed run's undo copy
// beside its notebook, say), is not deleted: the refusal names the projects, and the record stays.
TEST_F(Remove, AFolderHoldingAProjectIsNotDeleted) {
  const fs::path folder = downloaded("o/data");
  const fs::path deep = folder / "work/deep";
  fs::create_directories(deep);
  std::ofstream(deep / "kernel-metadata.json") << "{}";
  std::ofstream(deep / ".nb.ipynb.tovrin-undo") << "mine";
  Line one = run({"dataset", "remove", "o/data", "--files"});  // refused before any question
  EXPECT_EQ(one.status, 1) << one.out << one.err;
  EXPECT_EQ(one.err, "✗  Not deleting  " + folder.string() + "  — it holds the project  " + deep.string() + ".\n");
  std::ofstream(folder / "kernel-metadata.json") << "{}";
  Line two = run({"dataset", "remove", "o/data", "--files"});
  EXPECT_EQ(two.status, 1) << two.out << two.err;
  EXPECT_EQ(two.err, "✗  Not deleting  " + folder.string() + "  — it holds the projects  " + folder.string() + ", " +
                         deep.string() + ".\n");
  EXPECT_EQ(base::file::read(deep / ".nb.ipynb.tovrin-undo"), "mine");
  EXPECT_TRUE(fs::exists(folder / "a.csv"));
  EXPECT_TRUE(state::paths::get_dataset_record("o/data"));
}

// A download's folder the user swapped for a link is no folder of the download's: the link
// stays, nothing is deleted through it, not even the very files the download put there, and
// the command says so and ends 1, the record kept.
TEST_F(Remove, ALinkIsNeitherRemovedNorFollowed) {
  const fs::path link = pulled("o/linked", {{"precious.csv", "keep"}, {"inner/more.csv", "keep"}});
  fs::rename(link, dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", link);
  Line yes = answered({"dataset", "remove", "o/linked", "--files"}, "y\n");
  EXPECT_EQ(yes.status, 1) << yes.out << yes.err;
  EXPECT_EQ(yes.err, "✗  Not deleting  " + link.string() + "  — it is a link, not the folder the download made.\n");
  EXPECT_FALSE(has(yes.out, "Deleted")) << yes.out;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(dir.read("elsewhere/precious.csv"), "keep");
  EXPECT_EQ(dir.read("elsewhere/inner/more.csv"), "keep");
  EXPECT_TRUE(state::paths::get_dataset_record("o/linked"));
  EXPECT_TRUE(state::downloads::files_of(download("o/linked", link)));

  // Under --json the refusal ends with the failure document the command's other failures write.
  Line json = run({"--json", "dataset", "remove", "o/linked", "--files"});
  EXPECT_EQ(json.status, 1) << json.err;
  const auto doc = base::Json::parse(json.out);
  EXPECT_EQ(doc["ok"], false) << json.out;
  EXPECT_EQ(doc["data"], base::Json({{"reason", "REFUSED"},
                                     {"message", "Not deleting  " + link.string() +
                                                     "  — it is a link, not the folder the download made."}}));
  EXPECT_EQ(dir.read("elsewhere/precious.csv"), "keep");
}

// A folder swapped for a link between a file's check and its deletion never turns the
// deletion onto the folder linked to: every file of the user's there stays, whichever file the
// swap comes before.
TEST_F(Remove, AFolderSwappedForALinkMidwayDeletesNothingOfTheUsers) {
  const std::vector<dataset_test::ZipEntry> archive = {{"sub/a.csv", "x"}, {"sub/b.csv", "y"}, {"sub/deep/c.csv", "z"}};
  for (std::size_t swap_at = 0; swap_at < archive.size(); ++swap_at) {
    const fs::path folder = pulled("o/data", archive);
    const auto placed = state::downloads::files_of(download("o/data", folder));
    ASSERT_TRUE(placed);
    const fs::path user = dir / "user";
    for (const auto& entry : archive) dir.write("user/" + entry.name.substr(4), "mine");
    std::size_t checked = 0;
    const auto swap = [&] {
      if (checked++ != swap_at) return;
      fs::rename(folder / "sub", dir / "moved");
      fs::create_symlink(user, folder / "sub");
    };
    commands::dataset::remove_placed(folder, placed->files, {}, {}, swap);
    for (const auto& entry : archive) EXPECT_EQ(dir.read("user/" + entry.name.substr(4)), "mine") << swap_at << entry.name;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "sub"))) << swap_at;
    fs::remove_all(folder);
    fs::remove_all(user);
    fs::remove_all(dir / "moved");
    state::paths::remove_dataset_record("o/data");
  }
}

// A files record proves its files wherever the download was put: they go, and the folders they
// leave empty, but a folder that must outlive any removal (the current one, here) stays with
// what is not the download's.
TEST_F(Remove, DeletesARecordedDownloadWhereverItWasPut) {
  kaggle.add_dataset({.ref = "o/iris", .zip = dataset_test::make_zip({{"iris.csv", "x"}, {"sub/b.csv", "y"}}),
                      .is_private = false});
  struct Case {
    const char* name;
    fs::path dest;
    bool stays;  ///< the folder itself outlives the removal
  };
  const Case cases[] = {{"a fresh folder of its own", dir / "iris-data", false}, {"the current folder", dir / "work", true}};
  const fs::path before = fs::current_path();
  fs::create_directories(dir / "work");
  dir.write("work/notes.txt", "mine");
  fs::current_path(dir / "work");
  for (const auto& c : cases) {
    ASSERT_EQ(run({"dataset", "pull", "o/iris", "--dest", c.dest.string()}).status, 0) << c.name;
    Line line = answered({"dataset", "remove", "o/iris", "--files"}, "y\n");
    EXPECT_EQ(line.status, 0) << c.name << line.out << line.err;
    EXPECT_TRUE(has(line.out, "✓  Removed  o/iris  from local index.\n")) << c.name << line.out;
    EXPECT_FALSE(fs::exists(c.dest / "iris.csv")) << c.name;
    EXPECT_FALSE(fs::exists(c.dest / "sub")) << c.name;
    EXPECT_EQ(fs::exists(c.dest), c.stays) << c.name;
  }
  fs::current_path(before);
  EXPECT_EQ(dir.read("work/notes.txt"), "mine");
}

// Only the files the download put there, still as it left them, are deleted, and the folders
// they leave empty; what the user changed, replaced or added stays, named, and so does a folder
// whose files no record lists.
TEST_F(Remove, DeletesOnlyTheFilesTheDownloadPutThereAsItLeftThem) {
  const std::vector<dataset_test::ZipEntry> archive = {{"a.csv", "x"}, {"sub/b.csv", "y"}};
  const fs::path folder = datasets_dir() / "o/data";
  const auto kept = [&](const std::string& rel, const char* why) {
    return "ℹ  Kept  " + (folder / rel).string() + "  — " + why + "\n";
  };
  const std::string changed = "changed since it was downloaded.";
  const std::string foreign = "not part of the download.";
  const std::string partly = "✓  Deleted the downloaded files in  " + folder.string() +
                             "  — kept what was not downloaded as it is.\n";
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> out;                             ///< lines the removal prints, in order
    std::vector<std::pair<std::string, std::string>> left;    ///< files left, with their bytes
    std::vector<std::string> gone = {};                       ///< and what is gone
  };
  const Case cases[] = {
      {"untouched", [] {}, {"✓  Deleted  " + folder.string() + "\n"}, {}},
      {"edited in place",
       [&] { std::ofstream(folder / "a.csv", std::ios::app) << "mine"; },
       {kept("a.csv", changed.c_str()), partly},
       {{"a.csv", "xmine"}},
       {"sub"}},
      {"edited, its modification time set back",
       [&] {
         const fs::path file = folder / "a.csv";
         struct stat landed {};
         ::stat(file.c_str(), &landed);
         // Once the clock has moved past the landing, the change is the edit's to show.
         for (struct stat now = landed; now.st_ctim.tv_sec == landed.st_ctim.tv_sec &&
                                        now.st_ctim.tv_nsec == landed.st_ctim.tv_nsec;) {
           std::ofstream(dir / "tick") << "t";
           ::stat((dir / "tick").c_str(), &now);
         }
         std::ofstream(file) << "z";
         const struct timespec times[2] = {landed.st_atim, landed.st_mtim};
         ::utimensat(AT_FDCWD, file.c_str(), times, 0);
       },
       {kept("a.csv", changed.c_str()), partly},
       {{"a.csv", "z"}},
       {"sub"}},
      {"replaced by the user's own",
       [&] {
         fs::remove(folder / "a.csv");
         std::ofstream(folder / "a.csv") << "x";
       },
       {kept("a.csv", changed.c_str()), partly},
       {{"a.csv", "x"}},
       {"sub"}},
      {"a file added beside",
       [&] { std::ofstream(folder / "sub/b (1).csv") << "y"; },
       {kept("sub/b (1).csv", foreign.c_str()), partly},
       {{"sub/b (1).csv", "y"}},
       {"a.csv", "sub/b.csv"}},
      {"the folder made anew by the user",
       [&] {
         fs::remove_all(folder);
         fs::create_directories(folder / "sub");
         std::ofstream(folder / "a.csv") << "x";
         std::ofstream(folder / "sub/b.csv") << "y";
         std::ofstream(folder / "notes.txt") << "n";
       },
       {kept("a.csv", changed.c_str()), kept("sub/b.csv", changed.c_str()), kept("notes.txt", foreign.c_str()),
        "ℹ  Deleted nothing in  " + folder.string() + "  — nothing of the download was left to delete.\n"},
       {{"a.csv", "x"}, {"sub/b.csv", "y"}, {"notes.txt", "n"}}},
      {"recorded by an older release",
       [&] { state::downloads::forget_files_of(download("o/data", folder)); },
       {"ℹ  Kept  " + folder.string() +
        "  — no record of the files the download put there; delete it yourself if you mean to.\n"},
       {{"a.csv", "x"}, {"sub/b.csv", "y"}}},
  };
  for (const auto& c : cases) {
    pulled("o/data", archive);
    c.change();
    Line line = answered({"dataset", "remove", "o/data", "--files"}, "y\n");
    EXPECT_EQ(line.status, 0) << c.name << line.err;
    std::string expected;
    for (const auto& text : c.out) expected += text;
    EXPECT_TRUE(has(line.out, expected + "✓  Removed  o/data  from local index.\n")) << c.name << "\n" << line.out;
    EXPECT_FALSE(state::paths::get_dataset_record("o/data")) << c.name;
    EXPECT_FALSE(state::downloads::files_of(download("o/data", folder))) << c.name;
    EXPECT_EQ(fs::exists(folder), !c.left.empty()) << c.name;
    for (const auto& [rel, bytes] : c.left) EXPECT_EQ(base::file::read(folder / rel), bytes) << c.name << " " << rel;
    for (const auto& rel : c.gone) EXPECT_FALSE(fs::exists(folder / rel)) << c.name << " " << rel;
    fs::remove_all(folder);
  }
}

// A removal that deleted nothing says so, never that it deleted the download: a pull that saved
// nothing (a file of the user's held the very bytes) into a folder that was there.
TEST_F(Remove, NothingDeletedIsNoDeletion) {
  kaggle.add_dataset({.ref = "o/same", .zip = dataset_test::make_zip({{"a.csv", "x"}}), .is_private = false});
  const fs::path dest = dir / "work";
  dir.write("work/a.csv", "x");
  Line pull = run({"dataset", "pull", "o/same", "--dest", dest.string()});
  ASSERT_TRUE(has(pull.out, "✓  0 file(s) saved to  ")) << pull.out;
  Line line = answered({"dataset", "remove", "o/same", "--files"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "ℹ  Kept  " + (dest / "a.csv").string() + "  — not part of the download.\n"
                            "ℹ  Deleted nothing in  " + dest.string() + "  — nothing of the download was left to delete.\n"
                            "✓  Removed  o/same  from local index.\n"))
      << line.out;
  EXPECT_FALSE(has(line.out, "Deleted the")) << line.out;
  EXPECT_EQ(dir.read("work/a.csv"), "x");
}

// A removal enters only the folders its record names (those its files are in, those the pull
// made, and the folders on their way): what else stands in them is named, a folder as one
// entry, never walked. And every folder the pull made, parents of its folder included, goes
// once empty.
TEST_F(Remove, OnlyTheFoldersTheRecordNamesAreVisited) {
  kaggle.add_dataset({.ref = "o/iris", .zip = dataset_test::make_zip({{"iris.csv", "x"}, {"sub/b.csv", "y"}}),
                      .is_private = false});
  const fs::path home_like = dir / "home-like";
  dir.write("home-like/notes.txt", "mine");
  dir.write("home-like/projects/a/b/c.txt", "mine");
  dir.write("home-like/sub/mine/deep.txt", "mine");
  ASSERT_EQ(run({"dataset", "pull", "o/iris", "--dest", home_like.string()}).status, 0);
  Line line = answered({"dataset", "remove", "o/iris", "--files"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "ℹ  Kept  " + (home_like / "notes.txt").string() + "  — not part of the download.\n"
                            "ℹ  Kept  " + (home_like / "projects").string() + "  — not part of the download.\n"
                            "ℹ  Kept  " + (home_like / "sub/mine").string() + "  — not part of the download.\n"
                            "✓  Deleted the downloaded files in  "))
      << line.out;
  EXPECT_FALSE(has(line.out, "c.txt")) << line.out;
  EXPECT_FALSE(has(line.out, "deep.txt")) << line.out;
  EXPECT_FALSE(fs::exists(home_like / "iris.csv"));
  EXPECT_FALSE(fs::exists(home_like / "sub/b.csv"));
  EXPECT_EQ(dir.read("home-like/projects/a/b/c.txt"), "mine");
  EXPECT_EQ(dir.read("home-like/sub/mine/deep.txt"), "mine");

  // --dest P/x/y/z made x/, x/y/ and z/: all go; P, there before, stays.
  fs::create_directories(dir / "P");
  ASSERT_EQ(run({"dataset", "pull", "o/iris", "--dest", (dir / "P/x/y/z").string()}).status, 0);
  Line deep = answered({"dataset", "remove", "o/iris", "--files"}, "y\n");
  EXPECT_EQ(deep.status, 0) << deep.err;
  EXPECT_TRUE(has(deep.out, "✓  Deleted  " + (dir / "P/x/y/z").string() + "\n")) << deep.out;
  EXPECT_FALSE(fs::exists(dir / "P/x"));
  EXPECT_TRUE(fs::is_directory(dir / "P"));
}

// A folder the removal visits but cannot read is named as kept, as one that could not be read,
// and the removal goes on with the rest. Root reads any folder: the removal runs as an
// ordinary user, in a child.
TEST_F(Remove, AFolderThatCannotBeReadIsNamedAsKept) {
  const fs::path folder = dir / "dl";
  fs::create_directories(folder / "sub");
  dir.write("dl/a.csv", "x");
  dir.write("dl/sub/b.csv", "y");
  for (fs::path up = folder.parent_path(); up != up.parent_path(); up = up.parent_path()) {
    fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
  }
  for (const fs::path& p : {folder, folder / "a.csv", folder / "sub", folder / "sub/b.csv"}) {
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  }
  std::vector<state::downloads::PlacedFile> placed;
  for (const char* rel : {"a.csv", "sub/b.csv"}) placed.push_back(*state::downloads::placed_file(folder / rel, rel));
  fs::permissions(folder / "sub", fs::perms::owner_write | fs::perms::owner_exec);  // never listed
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      const auto left = commands::dataset::remove_placed(folder, placed, {}, {}, {}, std::vector<std::string>{"sub"});
      ::_exit(left.unread == std::vector<fs::path>{folder / "sub"} && left.foreign.empty() && left.deleted == 1 ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(folder / "sub", fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not named as unread, 2: it threw, 3: could not drop privileges";
  EXPECT_FALSE(fs::exists(folder / "a.csv"));
  EXPECT_EQ(dir.read("dl/sub/b.csv"), "y");
}

// A folder the removal visits but cannot read may hold the download's files: no line says the
// download was deleted, its entry stays with the files left to delete, and the command ends 1.
TEST_F(Remove, AFolderThatCannotBeReadKeepsTheDownloadRecorded) {
  const fs::path folder = pulled("o/data", {{"a.csv", "x"}, {"sub/b.csv", "y"}});
  // Root reads any folder: the command runs as an ordinary user, in a child, owning the folders.
  for (const fs::path& top : {home.path(), dir.path()}) {
    ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
    for (const auto& e : fs::recursive_directory_iterator(top)) ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
  }
  // A change of owner changes the files' status times: the record says what they are now.
  auto record = state::downloads::files_of(download("o/data", folder));
  ASSERT_TRUE(record);
  for (auto& file : record->files) file = *state::downloads::placed_file(folder / file.path, file.path);
  state::downloads::keep_placed_files(state::downloads::key_of(download("o/data", folder)), *record);
  for (const auto& e : fs::directory_iterator(state::identity::config_dir() / "downloads")) {
    ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
  }
  fs::permissions(folder / "sub", fs::perms::owner_write | fs::perms::owner_exec);  // never listed
  const fs::path told = dir / "told";
  pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    Line line = answered({"dataset", "remove", "o/data", "--files"}, "y\n");
    std::ofstream(told) << line.status << "\n" << line.out;
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::permissions(folder / "sub", fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "3: could not drop privileges";
  const std::string out = dir.read("told");
  EXPECT_EQ(out.substr(0, 2), "1\n") << out;
  EXPECT_TRUE(has(out, "ℹ  Kept  " + (folder / "sub").string() + "  — it could not be read.\n")) << out;
  EXPECT_FALSE(has(out, "✓")) << out;
  EXPECT_FALSE(fs::exists(folder / "a.csv"));
  EXPECT_EQ(dir.read(folder / "sub/b.csv"), "y");
  EXPECT_TRUE(state::paths::get_dataset_record("o/data"));
  const auto left = state::downloads::files_of(download("o/data", folder));
  ASSERT_TRUE(left);
  ASSERT_EQ(left->files.size(), 1u);
  EXPECT_EQ(left->files.front().path, "sub/b.csv");
}

// Only the folders the pull made go, each proven the very folder made: one moved by the user
// into a folder of theirs (and linked back) goes, but the folder of theirs it was moved into,
// though it is empty then, stays.
TEST_F(Remove, AMadeFolderMovedAwayTakesNoFolderOfTheUsers) {
  kaggle.add_dataset({.ref = "o/iris", .zip = dataset_test::make_zip({{"iris.csv", "x"}}), .is_private = false});
  fs::create_directories(dir / "P");
  ASSERT_EQ(run({"dataset", "pull", "o/iris", "--dest", (dir / "P/x/y/z").string()}).status, 0);
  fs::create_directories(dir / "E");
  fs::rename(dir / "P/x/y", dir / "E/y");
  fs::create_directory_symlink(dir / "E/y", dir / "P/x/y");
  Line line = answered({"dataset", "remove", "o/iris", "--files"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_FALSE(fs::exists(dir / "E/y"));
  EXPECT_TRUE(fs::is_directory(dir / "E"));
  EXPECT_TRUE(fs::is_symlink(dir / "P/x/y"));
}

// A files record an older release wrote, listing no folders, still reads: its files go, and the
// folders they were in once emptied, but nothing above the download's folder.
TEST_F(Remove, ARecordWithoutFoldersStillReads) {
  const fs::path folder = pulled("o/data", {{"a.csv", "x"}, {"sub/b.csv", "y"}});
  auto record = state::downloads::files_of(download("o/data", folder));
  ASSERT_TRUE(record);
  record->folders.reset();
  state::downloads::keep_placed_files(state::downloads::key_of(download("o/data", folder)), *record);
  Line line = answered({"dataset", "remove", "o/data", "--files"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "✓  Deleted  " + folder.string() + "\n")) << line.out;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_directory(datasets_dir() / "o"));
}

// Only the folders the deleted files were in go when emptied: an empty folder of the user's stays,
// and so does one put where a downloaded file was.
TEST_F(Remove, FoldersNoDeletedFileWasInStay) {
  const fs::path folder = pulled("o/data", {{"a.csv", "x"}, {"sub/b.csv", "y"}});
  fs::remove(folder / "a.csv");
  fs::create_directory(folder / "a.csv");
  fs::create_directory(folder / "sub/mine");
  Line line = answered({"dataset", "remove", "o/data", "--files"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "ℹ  Kept  " + (folder / "a.csv").string() + "  — changed since it was downloaded.\n"
                            "ℹ  Kept  " + (folder / "sub/mine").string() + "  — not part of the download.\n"
                            "✓  Deleted the downloaded files in  " + folder.string()))
      << line.out;
  EXPECT_TRUE(fs::is_directory(folder / "a.csv"));
  EXPECT_TRUE(fs::is_directory(folder / "sub/mine"));
  EXPECT_FALSE(fs::exists(folder / "sub/b.csv"));
}

// Only the folders the download created go: one of the user's that was there, empty, and that
// the download filled stays once emptied, and so does the download's folder when it was there.
TEST_F(Remove, FoldersThereBeforeTheDownloadStay) {
  kaggle.add_dataset({.ref = "o/maps",
                      .zip = dataset_test::make_zip({{"a.csv", "x"}, {"maps/north.csv", "n"}, {"new/deep/b.csv", "y"}}),
                      .is_private = false});
  const fs::path dest = dir / "dl";
  fs::create_directories(dest / "maps");
  const auto pull_and_remove = [&] {
    EXPECT_EQ(run({"dataset", "pull", "o/maps", "--dest", dest.string()}).status, 0);
    Line line = answered({"dataset", "remove", "o/maps", "--files"}, "y\n");
    EXPECT_EQ(line.status, 0) << line.err;
    EXPECT_FALSE(fs::exists(dest / "a.csv"));
    EXPECT_FALSE(fs::exists(dest / "new"));
    return line.out;
  };
  EXPECT_TRUE(has(pull_and_remove(), "ℹ  Kept  " + (dest / "maps").string() + "  — not part of the download.\n"
                                     "✓  Deleted the downloaded files in  " + dest.string()));
  EXPECT_TRUE(fs::is_directory(dest / "maps"));
  EXPECT_FALSE(fs::exists(dest / "maps/north.csv"));

  fs::remove(dest / "maps");
  EXPECT_TRUE(has(pull_and_remove(), "✓  Deleted the downloaded files in  " + dest.string() +
                                         "  — kept the folder, as it was there before the download.\n"));
  EXPECT_TRUE(fs::is_empty(dest));
}

// A download put in a folder that outlives its removal: the question names the files downloaded
// into it, never the folder itself, and the last line says the folder stays and why.
TEST_F(Remove, AFolderThatMustStayIsNotWhatTheQuestionNames) {
  kaggle.add_dataset({.ref = "o/iris", .zip = dataset_test::make_zip({{"iris.csv", "x"}}), .is_private = false});
  const fs::path work = dir / "work";
  fs::create_directories(work);
  const fs::path before = fs::current_path();
  fs::current_path(work);
  for (const fs::path& dest : {home.path(), work}) {
    ASSERT_EQ(run({"dataset", "pull", "o/iris", "--dest", dest.string()}).status, 0) << dest;
    Line nobody = run({"dataset", "remove", "o/iris", "--files"});
    EXPECT_EQ(nobody.status, 2) << dest;
    EXPECT_TRUE(has(nobody.err, "Delete the downloaded files in  " + dest.string() + "  from disk?")) << nobody.err;
    Line yes = answered({"dataset", "remove", "o/iris", "--files"}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_FALSE(has(yes.out, "but for the downloads")) << yes.out;
    EXPECT_TRUE(fs::is_directory(dest));
    EXPECT_FALSE(fs::exists(dest / "iris.csv"));
    if (dest == work) {  // nothing else in it: the last line alone says what became of it
      EXPECT_TRUE(has(yes.out, "✓  Deleted the downloaded files in  " + work.string() +
                                   "  — kept the folder, as it is the current folder.\n✓  Removed  o/iris  from local index.\n"))
          << yes.out;
    }
  }
  fs::current_path(before);
}

// A second download into the folder takes over the files it replaced, and keeps the earlier
// one's that it did not, while they are as that one left them.
TEST_F(Remove, ARedownloadKeepsTheEarlierFilesItDidNotReplace) {
  const fs::path folder = pulled("o/data", {{"a.csv", "x"}, {"old.csv", "o"}, {"sub/b.csv", "y"}});
  std::ofstream(folder / "sub/b.csv", std::ios::app) << "mine";
  pulled("o/data", {{"a.csv", "new"}});
  Line line = answered({"dataset", "remove", "o/data", "--files"}, "y\n");
  EXPECT_EQ(line.status, 0) << line.err;
  EXPECT_TRUE(has(line.out, "ℹ  Kept  " + (folder / "sub/b.csv").string() + "  — not part of the download.\n✓  Deleted the")) << line.out;
  EXPECT_FALSE(fs::exists(folder / "a.csv"));
  EXPECT_FALSE(fs::exists(folder / "old.csv"));
  EXPECT_EQ(base::file::read(folder / "sub/b.csv"), "ymine");
}

TEST_F(Remove, RefusesFoldersOutsideTheDatasetsFolderOrHoldingWhatMustStay) {
  const fs::path work = datasets_dir() / "o/work/sub";
  fs::create_directories(work);
  env.set("TOVRIN_CONFIG_DIR", (datasets_dir() / "o/cfg").string());  // a configured folder inside
  fs::create_directories(datasets_dir() / "o/cfg");
  state::paths::set_global("notebooks_dir", (datasets_dir() / "o/nb").string());
  fs::create_directories(datasets_dir() / "o/nb");
  fs::create_directories(dir / "outside");
  struct Case {
    const char* name;
    fs::path recorded;
    const char* why;
  };
  const Case cases[] = {
      {"root", "/", "it is not inside the datasets folder"},
      {"home", home.path(), "it is not inside the datasets folder"},
      {"outside", dir / "outside", "it is not inside the datasets folder"},
      {"climbing out", datasets_dir() / "o/../../..", "it is not inside the datasets folder"},
      {"the datasets folder", datasets_dir(), "it is not inside the datasets folder"},
      {"the current folder", work, "it is the current folder, or holds it"},
      {"a parent of it", datasets_dir() / "o/work", "it is the current folder, or holds it"},
      {"holding a configured folder", datasets_dir() / "o", "it is the current folder, or holds it"},
      {"the configuration folder", datasets_dir() / "o/cfg", "it is the configuration folder, or holds it"},
      {"the notebooks folder", datasets_dir() / "o/nb/", "it is the configured notebooks folder, or holds it"},
  };
  const fs::path before = fs::current_path();
  fs::current_path(work);
  for (const auto& c : cases) {
    state::paths::record_dataset("o/x", c.recorded.string());
    Line line = run({"dataset", "remove", "o/x", "--files"});  // refused before any question
    EXPECT_EQ(line.status, 1) << c.name << "\n" << line.out << line.err;
    EXPECT_TRUE(has(line.err, "✗  Not deleting  ")) << c.name << line.err;
    EXPECT_TRUE(has(line.err, c.why)) << c.name << line.err;
    EXPECT_TRUE(has(line.out, "forget it without deleting:  tovrin dataset remove o/x")) << c.name << line.out;
    EXPECT_TRUE(state::paths::get_dataset_record("o/x")) << c.name;
  }
  fs::current_path(before);
  EXPECT_TRUE(fs::exists(work));
  EXPECT_TRUE(fs::exists(dir / "outside"));
}

}  // namespace
}  // namespace dataset_commands_test

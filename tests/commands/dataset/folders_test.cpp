// One dataset kept in several folders: each is a download of its own, updated, listed and
// removed; and a pull or a removal that has to wait for another tovrin says so at once.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "command_fixture.h"
#include "service/zip_builder.h"
#include "state/download_files.h"
#include "state/download_records.h"
#include "state/identity.h"

namespace dataset_commands_test {
namespace {

constexpr const char* DEEP_SET = "alice/deep-set";

class Folders : public DatasetCommand {
 protected:
  /// alice/deep-set at `version`: four files, each holding "v<version>".
  void release(int version) {
    const std::string v = "v" + std::to_string(version);
    kaggle.add_dataset({.ref = DEEP_SET,
                        .zip = dataset_test::make_zip({{"a.csv", v}, {"b.csv", v}, {"sub/c.csv", v}, {"README.md", v}}),
                        .is_private = false});
  }
  Line pull_into(const fs::path& folder) { return run({"dataset", "pull", DEEP_SET, "--dest", folder.string()}); }
  static fs::path records() { return state::identity::config_dir() / "downloads"; }
};

// Pulled into two projects' folders, the dataset keeps both: each is listed, each takes the next
// version over its own files, and one question deletes the files of both. A folder the release
// before recorded (its entry naming one folder, its files record under the reference alone)
// keeps working beside the new one.
TEST_F(Folders, EachFolderIsUpdatedListedAndRemoved) {
  const fs::path a = dir / "projA/data";
  const fs::path b = dir / "projB/data";
  struct Case {
    const char* name;
    std::function<void()> after_first;  ///< once the dataset is in projA
  };
  const Case cases[] = {
      {"both pulled by this release", [] {}},
      {"projA pulled by the release before", [&] {
         const auto mine = download(DEEP_SET, a);
         const auto files = state::downloads::files_of(mine);
         ASSERT_TRUE(files);
         state::downloads::keep_placed_files(DEEP_SET, *files);
         state::downloads::forget_placed_files(state::downloads::key_of(mine));
         state::paths::record_dataset(DEEP_SET, a.string(), true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    release(1);
    ASSERT_EQ(pull_into(a).status, 0);
    c.after_first();
    Line second = pull_into(b);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(has(second.out, "✓  4 file(s) saved to  " + b.string() + "\n")) << second.out;

    Line listed = run({"dataset", "list", "--local"});
    EXPECT_TRUE(has(listed.out, "2 local dataset(s)")) << listed.out;
    EXPECT_TRUE(has(listed.out, a.string()) && has(listed.out, b.string())) << listed.out;
    EXPECT_NE(listed.out.find("8.0 B"), listed.out.rfind("8.0 B")) << listed.out;  // each sized by its files

    release(2);
    for (const fs::path& folder : {a, b}) {
      Line update = pull_into(folder);
      EXPECT_EQ(update.status, 0) << folder << update.err;
      EXPECT_TRUE(has(update.out, "✓  4 file(s) saved to  " + folder.string() + "\n")) << update.out;
      EXPECT_EQ(base::file::read(folder / "sub/c.csv"), "v2") << folder;
    }
    EXPECT_EQ(state::paths::list_datasets(),
              (std::vector<state::paths::DatasetRecord>{download(DEEP_SET, a), download(DEEP_SET, b)}));

    Line nobody = run({"dataset", "remove", DEEP_SET, "--files"});
    EXPECT_EQ(nobody.status, 2);
    EXPECT_TRUE(has(nobody.err, "Delete the downloaded files in  " + a.string() + "  and  " + b.string() +
                                    "  from disk?  — and there is nobody here to answer it.\n"
                                    "Delete the folders yourself, or run this in a terminal.\n"))
        << nobody.err;
    Line yes = answered({"dataset", "remove", DEEP_SET, "--files"}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_TRUE(has(yes.out, "✓  Deleted  " + a.string() + "\n✓  Deleted  " + b.string() +
                                 "\n✓  Removed  alice/deep-set  from local index.\n"))
        << yes.out;
    EXPECT_FALSE(fs::exists(dir / "projA"));
    EXPECT_FALSE(fs::exists(dir / "projB"));
    EXPECT_TRUE(state::paths::list_datasets().empty());
    EXPECT_TRUE(fs::is_empty(records())) << "a files record or journal is left";
  }
}

// A folder of the dataset inside another of it goes with it, whichever was pulled first: the
// outer download's files in the inner folder are taken too, and the folders any of them made go. A file
// of the user's stays, named once, and neither folder is said to be deleted whole. Then the
// dataset pulls into the outer folder anew, listed alone.
TEST_F(Folders, AFolderInsideAnotherGoesWithIt) {
  const fs::path outer = dir / "d";
  const fs::path inner = dir / "d/sub";
  const std::string mine = (inner / "mine.txt").string();
  const std::string kept_both = "✓  Deleted the downloaded files in  " + inner.string() +
                                "  — kept what was not downloaded as it is.\n✓  Deleted the downloaded files in  " +
                                outer.string() + "  — kept what was not downloaded as it is.\n";
  struct Case {
    const char* name;
    std::vector<fs::path> pulled;
    std::function<void()> then;
    std::string said;
    std::ptrdiff_t left;  ///< entries left below the outer folder; -1: it is gone
  };
  const Case cases[] = {
      {"the outer folder pulled first", {outer, inner}, [] {},
       "✓  Deleted  " + inner.string() + "\n✓  Deleted  " + outer.string() + "\n", -1},
      {"the inner folder pulled first", {inner, outer}, [] {},
       "✓  Deleted  " + inner.string() + "\n✓  Deleted  " + outer.string() + "\n", -1},
      {"three folders, the innermost pulled first", {dir / "d/x/y", dir / "d/x", outer}, [] {},
       "✓  Deleted  " + (dir / "d/x/y").string() + "\n✓  Deleted  " + (dir / "d/x").string() + "\n✓  Deleted  " +
           outer.string() + "\n",
       -1},
      {"a file of the user's in the inner folder", {outer, inner}, [&] { base::file::write_atomic(mine, "mine"); },
       "ℹ  Kept  " + mine + "  — not part of the download.\n" + kept_both, 2},
  };
  release(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& folder : c.pulled) {
      Line pulled = pull_into(folder);
      ASSERT_EQ(pulled.status, 0) << pulled.out << pulled.err;
    }
    c.then();
    Line yes = answered({"dataset", "remove", DEEP_SET, "--files"}, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_TRUE(has(yes.out, c.said + "✓  Removed  alice/deep-set  from local index.\n")) << yes.out;
    EXPECT_TRUE(state::paths::list_datasets().empty());
    EXPECT_TRUE(fs::is_empty(records())) << "a files record or journal is left";
    if (c.left < 0) {
      EXPECT_FALSE(fs::exists(outer));
    } else {
      EXPECT_EQ(std::distance(fs::recursive_directory_iterator(outer), {}), c.left);
    }

    Line again = pull_into(outer);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    Line listed = run({"dataset", "list", "--local"});
    EXPECT_TRUE(has(listed.out, "1 local dataset(s)") && has(listed.out, outer.string())) << listed.out;
    ASSERT_EQ(answered({"dataset", "remove", DEEP_SET, "--files"}, "y\n").status, 0);
    fs::remove_all(outer);
  }
}

// A folder of the removal moved away and replaced by a link while the question waits is not
// reached: nothing is deleted through the link nor in the moved folder, it is named as kept, its
// entry and record stay, and the command ends 1; put back, a later removal takes it. Another
// dataset kept in a folder of the removal is named once, however many of its folders hold it.
TEST_F(Folders, AFolderMovedWhileAskedAboutIsNotReachedAndStaysRecorded) {
  const fs::path outer = dir / "d";
  const fs::path middle = dir / "d/in";
  const fs::path deeper = dir / "d/in/deeper";
  release(1);
  for (const auto& folder : {outer, middle, deeper}) ASSERT_EQ(pull_into(folder).status, 0) << folder;
  kaggle.add_dataset({.ref = "alice/other", .zip = dataset_test::make_zip({{"o.csv", "o"}}), .is_private = false});
  ASSERT_EQ(run({"dataset", "pull", "alice/other", "--dest", middle.string()}).status, 0);
  dir.write("elsewhere/deeper/a.csv", "mine");  // what the link leads to: look-alikes of the user's
  const fs::path moved = dir / "d/in.moved";

  Line line = answered_after({"dataset", "remove", DEEP_SET, "--files"}, [&] {
    fs::rename(middle, moved);
    fs::create_directory_symlink(dir / "elsewhere", middle);
  }, "y\n");
  EXPECT_EQ(line.status, 1) << line.out << line.err;
  const std::string other_kept = "ℹ  Kept  " + middle.string() + "  — the download of alice/other.\n";
  EXPECT_EQ(line.out.find(other_kept), line.out.rfind(other_kept)) << line.out;
  EXPECT_TRUE(has(line.out, other_kept)) << line.out;
  EXPECT_TRUE(has(line.out, "ℹ  Kept  " + deeper.string() + "  — not reached: it was moved, or a link stands in its way.\n"))
      << line.out;
  EXPECT_EQ(line.err, "✗  Not all of the download in  " + deeper.string() +
                          "  could be deleted: what could not be reached is kept, and so is its entry in the local index.\n");
  EXPECT_FALSE(has(line.out, "Deleted nothing")) << line.out;
  EXPECT_FALSE(has(line.out, "Removed")) << line.out;
  EXPECT_FALSE(fs::exists(outer / "a.csv"));
  EXPECT_EQ(dir.read("elsewhere/deeper/a.csv"), "mine");
  EXPECT_EQ(dir.read(moved / "deeper/sub/c.csv"), "v1");
  const auto recorded = state::paths::list_datasets();
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), download(DEEP_SET, deeper)), recorded.end());
  const auto files = state::downloads::files_of(download(DEEP_SET, deeper));
  ASSERT_TRUE(files);
  EXPECT_EQ(files->files.size(), 4u);

  fs::remove(middle);
  fs::rename(moved, middle);
  Line again = answered({"dataset", "remove", DEEP_SET, "--files"}, "y\n");
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(has(again.out, "✓  Deleted  " + deeper.string() + "\n✓  Removed  alice/deep-set  from local index.\n"))
      << again.out;
  EXPECT_EQ(base::file::read(middle / "o.csv"), "o");
}

// A folder on the way to a folder of the removal, swapped for a link to its moved self while the
// question waits, leads to the very folder asked about by another way: it is not reached, and the
// download stays where it went, recorded. A link there from before the question is the way asked
// about, and the removal goes through it.
TEST_F(Folders, ALinkPutOnTheWayToAFolderWhileAskedAboutIsNotFollowed) {
  const fs::path outer = dir / "d";
  const fs::path on_the_way = dir / "d/sub";
  const fs::path deeper = dir / "d/sub/deeper";
  const fs::path moved = dir / "d/sub.moved";
  release(1);
  for (const auto& folder : {outer, deeper}) ASSERT_EQ(pull_into(folder).status, 0) << folder;

  Line line = answered_after({"dataset", "remove", DEEP_SET, "--files"}, [&] {
    fs::rename(on_the_way, moved);
    fs::create_directory_symlink(moved, on_the_way);
  }, "y\n");
  EXPECT_EQ(line.status, 1) << line.out << line.err;
  EXPECT_TRUE(has(line.out, "ℹ  Kept  " + deeper.string() + "  — not reached: it was moved, or a link stands in its way.\n"))
      << line.out;
  EXPECT_FALSE(has(line.out, "Deleted  " + deeper.string())) << line.out;
  EXPECT_EQ(dir.read(moved / "deeper/sub/c.csv"), "v1");
  const auto recorded = state::paths::list_datasets();
  EXPECT_NE(std::find(recorded.begin(), recorded.end(), download(DEEP_SET, deeper)), recorded.end());

  Line again = answered({"dataset", "remove", DEEP_SET, "--files"}, "y\n");
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(has(again.out, "✓  Deleted  " + deeper.string() + "\n")) << again.out;
  EXPECT_FALSE(fs::exists(moved / "deeper"));
  EXPECT_TRUE(state::paths::list_datasets().empty());
}

// A pull or a removal of a download another tovrin holds says so in one line before it waits,
// then goes on once the other is done; under --json the line goes to standard error and the
// document stays alone on standard output.
TEST_F(Folders, AWaitForAnotherTovrinIsSaidAtOnce) {
  const fs::path a = dir / "projA/data";
  const std::string told = "ℹ  Another tovrin is pulling or removing alice/deep-set in  " + a.string() +
                           "  — waiting for it to finish (Ctrl-C stops this one).\n";
  struct Case {
    const char* name;
    std::function<Line()> command;
    int status;
    bool json = false;
  };
  const Case cases[] = {
      {"a pull", [&] { return pull_into(a); }, 0},
      {"a removal of its files", [&] { return answered({"dataset", "remove", DEEP_SET, "--files"}, "y\n"); }, 0},
      {"a removal under --json", [&] { return answered({"--json", "dataset", "remove", DEEP_SET, "--files"}, "y\n"); },
       2, true},
  };
  release(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!fs::exists(a)) {
      ASSERT_EQ(pull_into(a).status, 0);
    }
    std::optional<state::downloads::RecordLock> other(std::in_place, state::downloads::key_of(download(DEEP_SET, a)));
    // Let go only once the command waits for it.
    std::thread letting_go([&] {
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!lock_awaited_in(records()) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      other.reset();
    });
    Line line = c.command();
    letting_go.join();
    EXPECT_EQ(line.status, c.status) << line.out << line.err;
    const std::string& human = c.json ? line.err : line.out;
    const auto at = human.find(told);
    ASSERT_NE(at, std::string::npos) << human;
    EXPECT_EQ(human.find(told, at + 1), std::string::npos) << "said more than once";
    if (c.json) {
      EXPECT_EQ(base::Json::parse(line.out)["data"]["reason"], "NEEDS_CONFIRMATION") << line.out;
    } else {
      EXPECT_LT(at, human.find("✓")) << human;  // before what it did once it had waited
    }
  }
}

}  // namespace
}  // namespace dataset_commands_test

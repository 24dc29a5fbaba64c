#include "project/notebook/injection_guard.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/exit.h"
#include "base/json.h"
#include "base/text.h"
#include "project/notebook/code_file.h"
#include "project/notebook/tracker.h"
#include "project/notebook/undo_sidecar.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using project_test::fixture_bytes;
using testing_support::TempDir;

bool instrumented(const TempDir& dir, const std::string& name) {
  return project::notebook::has_tracker(base::json::parse(dir.read(name))["cells"][0]);
}

TEST(InjectionGuard, RestoresOnEveryWayOut) {
  struct Row {
    const char* name;
    std::function<void()> leave;
  } rows[] = {
      {"return", [] {}},
      {"failure", [] { throw std::runtime_error("push refused"); }},
      {"ctrl-c", [] { throw base::Abort::interrupt(); }},
      {"exit", [] { throw base::ProcessExit(1); }},
  };
  for (const auto& r : rows) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", fixture_bytes("indent2_crlf.ipynb"));
    std::vector<std::string> warnings;
    try {
      project::notebook::InjectionGuard guard(path, [&](const std::string& w) { warnings.push_back(w); });
      EXPECT_TRUE(guard.injected()) << r.name;
      EXPECT_TRUE(instrumented(dir, "nb.ipynb")) << r.name;
      r.leave();
    } catch (...) {
    }
    EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent2_crlf.ipynb")) << r.name;
    EXPECT_TRUE(warnings.empty()) << r.name;
  }
}

TEST(InjectionGuard, ExplicitRestoreHandsTheUndoTextOverOnce) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  project::notebook::InjectionGuard guard(path, {});
  EXPECT_TRUE(guard.pending());
  guard.restore();
  EXPECT_FALSE(guard.pending());
  EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent1.ipynb"));
  dir.write("nb.ipynb", "edited after the run");
  guard.restore();  // nothing owed any more
  EXPECT_EQ(dir.read("nb.ipynb"), "edited after the run");
}

TEST(InjectionGuard, NothingInjectedNothingRestored) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("tracker_first.ipynb"));
  {
    project::notebook::InjectionGuard guard(path, {});
    EXPECT_FALSE(guard.injected());
    EXPECT_FALSE(guard.pending());
    dir.write("nb.ipynb", "changed meanwhile");
  }
  EXPECT_EQ(dir.read("nb.ipynb"), "changed meanwhile");
}

TEST(InjectionGuard, FailedInjectionThrowsFromTheConstructor) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", "not json");
  EXPECT_THROW(project::notebook::InjectionGuard(path, {}), base::JsonDecodeError);
  EXPECT_EQ(dir.read("nb.ipynb"), "not json");
}

TEST(InjectionGuard, RestoreFailureWhileLeavingIsAWarningNamingTheNotebook) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  std::vector<std::string> warnings;
  try {
    project::notebook::InjectionGuard guard(path, [&](const std::string& w) { warnings.push_back(w); });
    fs::remove(path);
    fs::create_directories(path / "blocker");  // the rename over it must fail
    throw std::runtime_error("push failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "push failed");  // the original failure still reaches the caller
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(path.string()), std::string::npos) << warnings[0];
}

// An editor that reloaded the notebook while the run pushed it, added cells and saved it its own
// way: the save is kept, less the tracker cell, wherever the edit moved it.
TEST(InjectionGuard, ASaveThatMovedTheTrackerDownLosesOnlyTheTracker) {
  auto editor_way = [](const Json& doc) {
    return base::text::replace_all(base::json::dump(doc, {.indent = 1, .ensure_ascii = false}), "\n", "\r\n");
  };
  const Json added = {{"cell_type", "markdown"}, {"metadata", Json::object()}, {"source", "Added meanwhile \u00e9"}};
  struct Row {
    const char* name;
    std::function<void(Json& cells)> edit;
  } rows[] = {
      {"a cell above it", [&](Json& cells) { cells.insert(cells.begin(), added); }},
      {"two cells above it", [&](Json& cells) { cells.insert(cells.begin(), 2, added); }},
      {"moved last",
       [](Json& cells) {
         cells.push_back(cells[0]);
         cells.erase(0);
       }},
  };
  for (const auto& r : rows) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
    std::vector<std::string> warnings;
    std::string kept;
    {
      project::notebook::InjectionGuard guard(path, [&](const std::string& w) { warnings.push_back(w); });
      Json doc = base::json::parse(dir.read("nb.ipynb"));
      r.edit(doc["cells"]);
      dir.write("nb.ipynb", editor_way(doc));
      Json users = Json::array();
      for (std::size_t i = 0; i < doc["cells"].size(); ++i) {
        if (!project::notebook::has_tracker(doc["cells"][i])) users.push_back(doc["cells"][i]);
      }
      doc["cells"] = users;
      kept = editor_way(doc);
    }
    EXPECT_EQ(dir.read("nb.ipynb"), kept) << r.name;
    EXPECT_EQ(warnings, std::vector<std::string>{"nb.ipynb changed while the run was being pushed: kept your version "
                                                 "and took out only the tracker cell."})
        << r.name;
    EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(path))) << r.name;
  }
}

// Moved or deleted while it held the tracker: the user's bytes from before the run were the
// only copy left, so they go back in its place, and the warning says where.
TEST(InjectionGuard, ANotebookGoneFromItsPlaceIsPutBackThereWithAWarning) {
  for (bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved" : "deleted");
    TempDir dir;
    auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
    std::vector<std::string> warnings;
    std::string as_moved;
    {
      project::notebook::InjectionGuard guard(path, [&](const std::string& w) { warnings.push_back(w); });
      as_moved = dir.read("nb.ipynb");
      if (moved) {
        fs::rename(path, dir / "renamed.ipynb");
      } else {
        fs::remove(path);
      }
    }
    EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent1.ipynb"));
    if (moved) {
      EXPECT_EQ(dir.read("renamed.ipynb"), as_moved);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"nb.ipynb was moved or deleted while the run was being pushed: put "
                                                 "your notebook as it was before the run back at " +
                                                 path.string() +
                                                 "; a moved copy still holds the tracker cell, which can be deleted "
                                                 "by hand."});
    EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(path)));
  }
}

TEST(CodeFile, StaysInsideTheProjectFolder) {
  TempDir dir;
  fs::create_directories(dir / "proj" / "sub");
  dir.write("outside.ipynb", "{}");
  fs::create_symlink(dir / "outside.ipynb", dir / "proj" / "link.ipynb");
  fs::create_symlink(dir.path(), dir / "proj" / "up");
  auto proj = dir / "proj";
  EXPECT_EQ(project::notebook::code_file_path(proj, "train.ipynb"), proj / "train.ipynb");
  EXPECT_EQ(project::notebook::code_file_path(proj, "sub/train.ipynb"), proj / "sub" / "train.ipynb");
  for (const char* bad : {"../outside.ipynb", "/etc/passwd", "sub/../../outside.ipynb", "link.ipynb",
                          "up/outside.ipynb"}) {
    try {
      project::notebook::code_file_path(proj, bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const base::ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("outside the project folder"), std::string::npos) << e.what();
    }
  }
}

TEST(CodeFile, TrackerTargetNeedsAnExistingNamedFile) {
  TempDir dir;
  dir.write("train.ipynb", "{}");
  auto target = [&](Json meta) { return project::notebook::tracker_target(dir.path(), project::KernelMetadata(meta)); };
  EXPECT_EQ(target(Json{{"code_file", "train.ipynb"}}), dir / "train.ipynb");
  EXPECT_EQ(target(Json{{"code_file", "missing.ipynb"}}), std::nullopt);
  EXPECT_EQ(target(Json{{"id", "me/x"}}), std::nullopt);
  EXPECT_EQ(target(Json{{"code_file", ""}}), std::nullopt);
  EXPECT_THROW(target(Json{{"code_file", "../x.ipynb"}}), base::ValueError);
}

}  // namespace

// The hidden copy of a notebook kept while the tracker is in it, and the repair of a notebook
// a killed run left instrumented.
#include "project/notebook/undo_sidecar.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "base/error.h"
#include "base/json.h"
#include "base/project_files.h"
#include "base/text.h"
#include "project/notebook/injection_guard.h"
#include "project/notebook/instrument.h"
#include "project/notebook/tracker.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using project_test::fixture_bytes;
using project_test::mode_of;
using testing_support::TempDir;

TEST(UndoSidecar, KeptPrivatelyWhileInstrumentedAndGoneAfterTheRestore) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  const fs::path sidecar = dir / ".nb.ipynb.tovrin-undo";
  EXPECT_EQ(project::notebook::undo_sidecar(path), sidecar);
  {
    project::notebook::InjectionGuard guard(path, {});
    ASSERT_TRUE(guard.injected());
    EXPECT_EQ(dir.read(".nb.ipynb.tovrin-undo"), fixture_bytes("indent1.ipynb"));
    EXPECT_EQ(mode_of(sidecar), 0600u);
  }
  EXPECT_FALSE(fs::exists(sidecar));
  EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent1.ipynb"));

  // Nothing injected (already instrumented), nothing kept; a failed injection keeps nothing.
  dir.write("tracked.ipynb", fixture_bytes("tracker_first.ipynb"));
  { project::notebook::InjectionGuard guard(dir / "tracked.ipynb", {}); }
  EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(dir / "tracked.ipynb")));
  dir.write("bad.ipynb", "not json");
  EXPECT_ANY_THROW(project::notebook::InjectionGuard(dir / "bad.ipynb", {}));
  EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(dir / "bad.ipynb")));
}

TEST(UndoSidecar, ANextRunRepairsWhatAKilledRunLeft) {
  const std::string original = fixture_bytes("indent2_crlf.ipynb");
  std::string edited_less_tracker;  // what stays of an edit that moved the tracker down
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> after_kill;  // what happened to the file since
    project::notebook::Recovery outcome;
    std::function<void(const TempDir&)> check;
  } rows[] = {
      {"left as instrumented: the kept bytes come back", [](const TempDir&) {}, project::notebook::Recovery::Restored,
       [&](const TempDir& d) { EXPECT_EQ(d.read("nb.ipynb"), original); }},
      {"edited since: only the tracker goes",
       [](const TempDir& d) {
         auto doc = base::json::parse(d.read("nb.ipynb"));
         doc["cells"][1]["source"] = "print('edited')";
         d.write("nb.ipynb", base::json::pretty(doc));
       },
       project::notebook::Recovery::TrackerRemoved,
       [](const TempDir& d) {
         auto doc = base::json::parse(d.read("nb.ipynb"));
         EXPECT_FALSE(project::notebook::holds_tracker_cell(d.read("nb.ipynb")));
         EXPECT_EQ(doc["cells"][0]["source"], "print('edited')");
       }},
      {"edited since and saved an editor's own way: only the tracker's bytes go",
       [](const TempDir& d) {
         auto doc = base::json::parse(d.read("nb.ipynb"));
         doc["cells"][1]["source"] = "print('edited')";
         d.write("nb.ipynb", base::text::replace_all(base::json::dump(doc, {.indent = 1}), "\n", "\r\n"));
       },
       project::notebook::Recovery::TrackerRemoved,
       [](const TempDir& d) {
         auto doc = base::json::parse(d.read("nb.ipynb"));
         EXPECT_EQ(doc["cells"][0]["source"], "print('edited')");
         EXPECT_EQ(d.read("nb.ipynb"),
                   base::text::replace_all(base::json::dump(doc, {.indent = 1}), "\n", "\r\n"));
       }},
      {"a cell added above the tracker since: only the tracker goes, wherever it stands",
       [&](const TempDir& d) {
         auto doc = base::json::parse(d.read("nb.ipynb"));
         doc["cells"].insert(doc["cells"].begin(), base::Json{{"cell_type", "markdown"}, {"source", "new"}});
         auto as_saved = [](const base::Json& j) {
           return base::text::replace_all(base::json::dump(j, {.indent = 1}), "\n", "\r\n");
         };
         d.write("nb.ipynb", as_saved(doc));
         doc["cells"].erase(1);
         edited_less_tracker = as_saved(doc);
       },
       project::notebook::Recovery::TrackerRemoved,
       [&](const TempDir& d) { EXPECT_EQ(d.read("nb.ipynb"), edited_less_tracker); }},
      {"already put right by hand: the stale copy goes",
       [&](const TempDir& d) { d.write("nb.ipynb", original); }, project::notebook::Recovery::Dropped,
       [&](const TempDir& d) { EXPECT_EQ(d.read("nb.ipynb"), original); }},
      {"no longer a notebook: nothing is touched", [](const TempDir& d) { d.write("nb.ipynb", "garbage"); },
       project::notebook::Recovery::Kept, [&](const TempDir& d) {
         EXPECT_EQ(d.read("nb.ipynb"), "garbage");
         EXPECT_EQ(d.read(".nb.ipynb.tovrin-undo"), original);
       }},
  };
  for (const auto& r : rows) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", original);
    // A kill while instrumented: the guard never gets to restore.
    project::notebook::keep_undo(path, original);
    ASSERT_TRUE(project::notebook::inject_tracker(path)) << r.name;
    r.after_kill(dir);
    EXPECT_EQ(project::notebook::recover_notebook(path), r.outcome) << r.name;
    r.check(dir);
    if (r.outcome != project::notebook::Recovery::Kept) {
      EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(path))) << r.name;
    }
  }
  TempDir clean;
  EXPECT_EQ(project::notebook::recover_notebook(clean.write("nb.ipynb", original)), project::notebook::Recovery::None);
}

// A tracker cell no undo copy explains (a run killed before the copy went in, or a build that
// kept none) is taken out before anything uploads it as the user's own cell.
TEST(UndoSidecar, ATrackerWithNoCopyBesideItIsTakenOutAlone) {
  const auto user_doc = base::json::parse(fixture_bytes("indent1.ipynb"));
  const std::string user = base::json::dump(user_doc, {.indent = 1, .ensure_ascii = false}) + "\n";
  for (std::size_t place = 0; place <= user_doc["cells"].size(); ++place) {
    SCOPED_TRACE("a tracker at " + std::to_string(place));
    TempDir dir;
    auto doc = user_doc;
    doc["cells"].insert(doc["cells"].begin() + static_cast<std::ptrdiff_t>(place), project::notebook::tracker_cell());
    auto path = dir.write("nb.ipynb", base::json::dump(doc, {.indent = 1, .ensure_ascii = false}) + "\n");
    EXPECT_EQ(project::notebook::recover_notebook(path), project::notebook::Recovery::StrayRemoved);
    EXPECT_EQ(dir.read("nb.ipynb"), user);
    EXPECT_EQ(project::notebook::recover_notebook(path), project::notebook::Recovery::None);
    EXPECT_EQ(dir.read("nb.ipynb"), user);
  }
}

// A user's cells that only start like the tracker (a markdown cell, code cells below the first
// without its tag) are theirs, through every road that looks for trackers; a real tracker an
// editor moved down, its tag kept, still goes.
TEST(UndoSidecar, CellsThatOnlyStartLikeTheTrackerStayOnEveryRoad) {
  auto cell = [](const char* type, const char* source) {
    return Json{{"cell_type", type}, {"metadata", Json::object()}, {"source", source}};
  };
  const Json cells = Json::array({
      cell("code", "import time"),
      cell("markdown", "# \u2500\u2500 tovrin cell tracker notes\nWhat the report's columns mean."),
      cell("code", "# \u2500\u2500 tovrin cell tracker, my own timing copy\nt0 = time.time()"),
      cell("markdown", "## Training"),
      cell("code", "# \u2500\u2500 vsn cell tracker of my other tool\nprint('hi')"),
      cell("code", "print(time.time() - t0)"),
  });
  auto as_saved = [](const Json& c) {
    return base::json::dump(Json{{"cells", c}, {"nbformat", 4}}, {.indent = 1, .ensure_ascii = false}) + "\n";
  };
  const std::string mine = as_saved(cells);
  using project::notebook::Recovery;

  TempDir dir;
  const fs::path path = dir.write("nb.ipynb", mine);
  {
    project::notebook::InjectionGuard guard(path, {});  // execute's injection
    ASSERT_TRUE(guard.injected());
    const Json pushed = base::json::parse(dir.read("nb.ipynb"))["cells"];
    ASSERT_EQ(pushed.size(), cells.size() + 1);
    EXPECT_EQ(pushed[0], project::notebook::tracker_cell());
    EXPECT_EQ(Json(Json::array_t(pushed.begin() + 1, pushed.end())), cells);
    EXPECT_EQ(dir.read(".nb.ipynb.tovrin-undo"), mine);
  }
  EXPECT_EQ(dir.read("nb.ipynb"), mine);

  EXPECT_EQ(project::notebook::recover_notebook(path), Recovery::None);  // the repair before a push
  EXPECT_EQ(dir.read("nb.ipynb"), mine);

  project::notebook::keep_undo(path, mine);  // a run killed while the tracker was in
  ASSERT_TRUE(project::notebook::inject_tracker(path));
  EXPECT_EQ(project::notebook::recover_notebook(path), Recovery::Restored);
  EXPECT_EQ(dir.read("nb.ipynb"), mine);

  for (std::size_t place : {1u, 3u, 6u}) {
    SCOPED_TRACE("a tracker moved to " + std::to_string(place));
    Json moved = cells;
    moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(place), project::notebook::tracker_cell());
    dir.write("nb.ipynb", as_saved(moved));
    EXPECT_EQ(project::notebook::recover_notebook(path), Recovery::StrayRemoved);
    EXPECT_EQ(dir.read("nb.ipynb"), mine);
  }
}

// The repair before every push looks at the notebook first: one beyond the size any run reads is
// refused from its size alone, never read into memory to find out it is no notebook.
TEST(UndoSidecar, ANotebookBeyondTheCapIsRefusedBeforeAByteIsRead) {
  TempDir dir;
  const fs::path path = dir / "huge.ipynb";
  std::ofstream(path).close();
  fs::resize_file(path, base::CODE_FILE_MAX_BYTES + 1);
  const std::string refusal =
      "Cannot read " + path.string() + ": longer than " + std::to_string(base::CODE_FILE_MAX_BYTES) + " bytes";
  const std::function<void()> repairs[] = {[&] { project::notebook::recover_notebook(path); },
                                           [&] { project::notebook::take_out_tracker(path); }};
  for (const auto& repair : repairs) {
    try {
      repair();
      ADD_FAILURE() << "the notebook was taken for one within the cap";
    } catch (const base::OsError& e) {
      EXPECT_EQ(e.what(), refusal);
    }
  }
  EXPECT_EQ(fs::file_size(path), base::CODE_FILE_MAX_BYTES + 1);
}

}  // namespace

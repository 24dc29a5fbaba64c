// The push window of execute, from the repair of what an earlier run left to the restore: one
// run of a project at a time, a save made meanwhile kept, and a tracker cell that no undo copy
// explains never uploaded as the user's own.
#include "commands/run/watching/pipeline_fixture.h"

#include <map>

#include "base/file.h"
#include "base/text.h"
#include "commands/run/watching/pipeline_steps.h"
#include "project/notebook/project_lock.h"
#include "project/notebook/tracker.h"
#include "project/notebook/undo_sidecar.h"

namespace pipeline_test {
namespace {

using project::notebook::ProjectLock;

class ExecuteWindow : public PipelineTest {
 protected:
  // Every file of the project folder with its bytes.
  std::map<std::string, std::string> window_files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(project())) {
      if (e.is_regular_file()) files[fs::relative(e.path(), project()).string()] = base::file::read(e.path());
    }
    return files;
  }
  // An editor's own way of writing a notebook: indent 1, CRLF, text beyond ASCII as it is.
  static std::string editor_text(const Json& doc) {
    return base::text::replace_all(base::json::dump(doc, {.indent = 1, .ensure_ascii = false}), "\n", "\r\n");
  }
};

std::size_t window_trackers(const std::string& text) {
  std::size_t n = 0;
  for (auto at = text.find("tovrin cell tracker"); at != std::string::npos; at = text.find("tovrin cell tracker", at + 1)) ++n;
  return n;
}

TEST_F(ExecuteWindow, ASaveDuringTheUploadIsKeptWithOneWarning) {
  struct Row {
    const char* name;
    // What the editor saves, given the notebook as the run left it, and what should stay.
    std::function<std::pair<std::string, std::string>(const std::string& instrumented)> save;
    std::string warning;
  } rows[] = {
      {"the user's own cells, from before the run",
       [](const std::string&) {
         std::string mine = base::text::replace_all(NOTEBOOK, "hello", "hello again");
         return std::pair{mine, mine};
       },
       "⚠  analysis.ipynb changed while the run was being pushed: kept your version as it is.\n"},
      {"reloaded with the tracker in, edited, saved the editor's way",
       [](const std::string& instrumented) {
         Json doc = base::json::parse(instrumented);
         doc["cells"][1]["source"] = "print('caf\u00e9')";
         std::string saved = editor_text(doc);
         doc["cells"].erase(doc["cells"].begin());
         return std::pair{saved, editor_text(doc)};
       },
       "⚠  analysis.ipynb changed while the run was being pushed: kept your version and took out only the "
       "tracker cell.\n"},
      {"reloaded with the tracker in, a cell added above it, saved the editor's way",
       [](const std::string& instrumented) {
         Json doc = base::json::parse(instrumented);
         doc["cells"].insert(doc["cells"].begin(), Json{{"cell_type", "markdown"}, {"metadata", Json::object()},
                                                        {"source", "# Added during the upload"}});
         std::string saved = editor_text(doc);
         doc["cells"].erase(1);
         return std::pair{saved, editor_text(doc)};
       },
       "⚠  analysis.ipynb changed while the run was being pushed: kept your version and took out only the "
       "tracker cell.\n"},
  };
  for (const auto& r : rows) {
    make_project();
    kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    std::string kept;
    kaggle.during("SaveKernel", [&](const auto&) {
      auto [saved, stays] = r.save(dir.read("proj/analysis.ipynb"));
      dir.write("proj/analysis.ipynb", saved);
      kept = stays;
    });
    auto s = settings();
    s.no_pull = true;
    Result got = run(s);
    EXPECT_EQ(got.status, 0) << r.name << got.err;
    EXPECT_EQ(window_trackers(pushed_text()), 1u) << r.name;
    EXPECT_EQ(dir.read("proj/analysis.ipynb"), kept) << r.name;
    EXPECT_TRUE(in_order(got.out, {r.warning, "✓  Pushed"})) << r.name;
    EXPECT_EQ(got.out.find("changed while"), got.out.rfind("changed while")) << r.name << ": one warning";
    EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(project() / "analysis.ipynb"))) << r.name;
  }
}

// Moved (renamed) or deleted during the upload: the user's bytes from before the run were the
// only copy left, so they are back in its place; nothing is lost and a warning says so.
TEST_F(ExecuteWindow, ANotebookGoneDuringTheUploadIsPutBackInItsPlaceWithAWarning) {
  for (bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved" : "deleted");
    make_project();
    kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    std::string as_moved;
    kaggle.during("SaveKernel", [&](const auto&) {
      as_moved = dir.read("proj/analysis.ipynb");
      if (moved) {
        fs::rename(project() / "analysis.ipynb", project() / "renamed.ipynb");
      } else {
        fs::remove(project() / "analysis.ipynb");
      }
    });
    auto s = settings();
    s.no_pull = true;
    Result got = run(s);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(window_trackers(pushed_text()), 1u);
    EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
    if (moved) {
      EXPECT_EQ(dir.read("proj/renamed.ipynb"), as_moved);
    }
    EXPECT_TRUE(in_order(got.out, {"⚠  analysis.ipynb was moved or deleted while the run was being pushed: put your "
                                   "notebook as it was before the run back at " +
                                       (project() / "analysis.ipynb").string() +
                                       "; a moved copy still holds the tracker cell, which can be deleted by hand.\n",
                                   "✓  Pushed"}))
        << got.out;
    EXPECT_EQ(got.out.find("was moved or deleted"), got.out.rfind("was moved or deleted")) << "one warning";
    EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(project() / "analysis.ipynb")));
    fs::remove(project() / "renamed.ipynb");
  }
}

TEST_F(ExecuteWindow, OneRunOfAProjectAtATime) {
  struct Row {
    const char* name;
    double let_go_at;  ///< when the other run lets go; never when negative
    bool interrupt;    ///< Ctrl-C during the wait
    int status;
  } rows[] = {
      {"the other run holds it throughout", -1, false, 1},
      {"the other run lets go during the wait", 1.0, false, 0},
      {"Ctrl-C during the wait", -1, true, 130},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    make_project();
    kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    const auto before = window_files();
    const std::size_t sent = kaggle.requests().size();
    std::optional<ProjectLock> other = ProjectLock::try_take(project());
    ASSERT_TRUE(other && other->held());
    testing_support::FakeClock fresh;
    fresh.on_sleep([&](double elapsed) {
      if (r.interrupt) throw base::Abort::interrupt();
      if (r.let_go_at >= 0 && elapsed >= r.let_go_at) other.reset();
    });
    auto s = settings();
    s.clock = &fresh;
    s.no_pull = true;
    Result got;
    try {
      got = run(s);
    } catch (const base::Abort&) {
      got.status = 130;
    }
    EXPECT_EQ(got.status, r.status) << got.out << got.err;
    if (r.status == 0) {
      EXPECT_EQ(window_trackers(pushed_text()), 1u);
      EXPECT_EQ(dir.read("proj/analysis.ipynb"), NOTEBOOK);
      continue;
    }
    // Refused or stopped before anything was written or sent.
    EXPECT_EQ(window_files(), before);
    EXPECT_EQ(kaggle.requests().size(), sent);
    if (r.status == 1) {
      EXPECT_NEAR(fresh.elapsed(), commands::watching::PROJECT_WAIT_SECONDS, 1e-6);
      EXPECT_EQ(got.err, "✗  Another run is pushing the project in " + project().string() + " right now.\n");
      EXPECT_TRUE(got.out.ends_with("ℹ  Let it finish its upload, then run this again.\n")) << got.out;
    }
  }
}

TEST_F(ExecuteWindow, TheProjectIsHeldThroughTheUploadAndLetGoBeforeTheWatch) {
  make_project();
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING", "COMPLETE"}});
  kaggle.during("SaveKernel", [&](const auto&) { EXPECT_FALSE(ProjectLock::try_take(project())); });
  kaggle.during("GetKernelSessionStatus", [&](const auto&) { EXPECT_TRUE(ProjectLock::try_take(project())); });
  auto s = settings();
  s.no_pull = true;
  EXPECT_EQ(run(s).status, 0);
}

// A run killed before its undo copy was whole, a build that kept none, or an editor's save that
// moved the tracker down left a tracker cell, wherever it stands: it is taken out, byte for
// byte, before the upload, so no run sends it as the user's and a push carries one tracker.
TEST_F(ExecuteWindow, ATrackerNoUndoCopyExplainsIsNeverUploadedAsTheUsersOwn) {
  Json user = base::json::parse(NOTEBOOK);
  ASSERT_EQ(base::json::dump(user, {.indent = 1}) + "\n", NOTEBOOK);  // the same layout
  user["cells"].push_back(Json{{"cell_type", "markdown"}, {"metadata", Json::object()}, {"source", "# Notes"}});
  const std::string mine = base::json::dump(user, {.indent = 1}) + "\n";
  for (std::size_t place = 0; place <= user["cells"].size(); ++place) {
    Json doc = user;
    doc["cells"].insert(doc["cells"].begin() + static_cast<std::ptrdiff_t>(place), project::notebook::tracker_cell());
    const std::string left = base::json::dump(doc, {.indent = 1}) + "\n";
    for (bool cell_report : {true, false}) {
      SCOPED_TRACE(std::string(cell_report ? "execute" : "run") + ", the tracker at " + std::to_string(place));
      make_project("analysis.ipynb", left);
      kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
      auto s = settings();
      s.cell_report = cell_report;
      s.no_pull = true;
      Result got = run(s);
      ASSERT_EQ(got.status, 0) << got.err;
      EXPECT_TRUE(has(got.out, "⚠  Took out the cell tracker an earlier run left in analysis.ipynb; the rest of the "
                               "notebook is as it was.\n"))
          << got.out;
      EXPECT_EQ(window_trackers(pushed_text()), cell_report ? 1u : 0u);
      if (cell_report) {
        EXPECT_TRUE(project::notebook::has_tracker(base::json::parse(pushed_text())["cells"][0]));
      }
      EXPECT_EQ(dir.read("proj/analysis.ipynb"), mine);
    }
  }
}

}  // namespace
}  // namespace pipeline_test

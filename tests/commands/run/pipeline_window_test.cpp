// The push window of execute, while the tracker is in the notebook: a save made meanwhile is
// kept.
#include "commands/run/pipeline_fixture.h"

#include "base/text.h"
#include "project/notebook/undo_sidecar.h"

namespace pipeline_test {
namespace {

class ExecuteWindow : public PipelineTest {
 protected:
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

}  // namespace
}  // namespace pipeline_test

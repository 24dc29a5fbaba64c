#include "project/notebook/tracker.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/subprocess.h"
#include "base/text.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

using base::Json;
using project_test::fixture_bytes;

TEST(TrackerSource, IsTheFixedTextByteForByte) {
  const std::string& src = project::notebook::tracker_source();
  EXPECT_EQ(src, fixture_bytes("tracker_source.py"));
  auto lines = base::text::split(src, "\n");
  ASSERT_EQ(lines.size(), 31u);  // 30 lines, each ending in a line feed
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[0], "# \u2500\u2500 tovrin cell tracker (auto-injected \u2014 do not remove) \u2500\u2500");
  EXPECT_EQ(lines[26], "    print(f'[tovrin] cell tracker ready  {_kt.strftime(\"%H:%M:%S\")}')");
  EXPECT_EQ(lines[29], "# \u2500\u2500 end tovrin tracker \u2500\u2500");
  EXPECT_EQ(src.find('\r'), std::string::npos);
  EXPECT_EQ(src.find('$'), std::string::npos);
  EXPECT_EQ(&src, &project::notebook::tracker_source());  // built once
}

TEST(TrackerSource, PythonParsesItAndOutsideAKernelItOnlySaysItSkipped) {
  if (!project_test::have_python()) GTEST_SKIP() << "no python3 on PATH";
  const std::string& src = project::notebook::tracker_source();
  auto parsed = base::subprocess::run({"python3", "-I", "-S", "-c", "import ast, sys; ast.parse(sys.stdin.read())"},
                                      {.stdin_bytes = src});
  EXPECT_EQ(parsed.status, 0) << parsed.err;

  // Plain Python has no notebook shell: the guard catches that, and no record is written.
  testing_support::TempDir dir;
  auto ran = base::subprocess::run({"python3", "-I", "-S", "-"}, {.stdin_bytes = src, .cwd = dir.path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "[tovrin] tracker skipped: name 'get_ipython' is not defined\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TrackerCell, HasExactlyFiveMembersInOrder) {
  Json cell = project::notebook::tracker_cell();
  EXPECT_EQ(base::json::compact(cell),
            "{\"cell_type\": \"code\", \"execution_count\": null, \"metadata\": {\"tags\": [\"tovrin-injected\"]}, "
            "\"outputs\": [], \"source\": " +
                base::json::compact(Json(project::notebook::tracker_source())) + "}");
}

TEST(TrackerCell, MarkersAreThisBuildsThenTheFormerReleases) {
  EXPECT_EQ(project::notebook::tracker_markers(),
            (std::vector<std::string>{"# \u2500\u2500 tovrin cell tracker", "# \u2500\u2500 vsn cell tracker"}));
}

TEST(TrackerCell, RecognisedOnlyByTheStartOfTheWholeSource) {
  const std::string mine = "# \u2500\u2500 tovrin cell tracker (auto-injected)\nx = 1\n";
  const std::string legacy = "# \u2500\u2500 vsn cell tracker\n";
  auto code = [](Json source) {
    return Json{{"cell_type", "code"}, {"metadata", {{"tags", {"tovrin-injected"}}}}, {"source", std::move(source)}};
  };
  struct Row {
    const char* name;
    Json cell;
    bool tracker;
  } rows[] = {
      {"this build, one text", code(mine), true},
      {"former release", code(legacy), true},
      {"list of lines joined", code(Json::array({"# \u2500\u2500 tov", "rin cell tracker\n", "x"})), true},
      {"leading blank", code(" " + mine), false},
      {"leading empty line", code("\n" + mine), false},
      {"marker later in the cell", code("x = 1\n" + mine), false},
      {"no source member", {{"cell_type", "code"}, {"metadata", {{"tags", {"tovrin-injected"}}}}}, false},
      {"empty list", code(Json::array()), false},
  };
  for (const auto& r : rows) EXPECT_EQ(project::notebook::has_tracker(r.cell), r.tracker) << r.name;
}

// The tracker is a code cell carrying its tag, wherever it stands: every tracker this program
// writes has the tag, and an editor keeps it when the cell is moved. A user's cell that only
// starts like one is no tracker, the first cell included. A code cell that starts like the
// former release's may be that release's tracker (its tag unknown), which is never cut.
TEST(TrackerCell, ACodeCellThatCarriesItsTagWhereverItStands) {
  const std::string mine = "# \u2500\u2500 tovrin cell tracker notes\n";
  const std::string legacy = "# \u2500\u2500 vsn cell tracker of my other tool\n";
  auto cell = [](const char* type, const std::string& source, Json tags = nullptr) {
    Json c = {{"cell_type", type}, {"metadata", Json::object()}, {"source", source}};
    if (!tags.is_null()) c["metadata"]["tags"] = std::move(tags);
    return c;
  };
  const Json ours = Json::array({"tovrin-injected"});
  struct Row {
    const char* name;
    Json cell;
    bool tracker, former;  ///< has_tracker, starts_like_former_tracker
  } rows[] = {
      {"code, untagged", cell("code", mine), false, false},
      {"code, tagged", cell("code", mine, ours), true, false},
      {"code, tagged among the user's own tags", cell("code", mine, Json::array({"train", "tovrin-injected"})), true,
       false},
      {"former release, untagged", cell("code", legacy), false, true},
      {"former release, under this build's tag", cell("code", legacy, ours), true, true},
      {"code, another tool's tag", cell("code", mine, Json::array({"vsn-injected"})), false, false},
      {"code, tags that are no list", cell("code", mine, "tovrin-injected"), false, false},
      {"markdown, untagged", cell("markdown", mine), false, false},
      {"markdown, tagged", cell("markdown", mine, ours), false, false},
      {"markdown, the former release's mark", cell("markdown", legacy), false, false},
      {"raw, tagged", cell("raw", mine, ours), false, false},
      {"no cell type, tagged", Json{{"metadata", {{"tags", ours}}}, {"source", mine}}, false, false},
      {"code, tagged, the former mark after a blank", cell("code", " " + legacy, ours), false, false},
      {"the fresh tracker", project::notebook::tracker_cell(), true, false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(project::notebook::has_tracker(r.cell), r.tracker) << r.name;
    EXPECT_EQ(project::notebook::starts_like_former_tracker(r.cell), r.former) << r.name;
  }
}

TEST(TrackerCell, SourceOfTheWrongTypeIsATypeError) {
  for (const char* type : {"code", "markdown"}) {
    EXPECT_THROW(project::notebook::has_tracker(Json{{"cell_type", type}, {"source", 5}}), base::TypeError);
    EXPECT_THROW(project::notebook::has_tracker(Json{{"cell_type", type}, {"source", Json::array({"a", 1})}}),
                 base::TypeError);
    EXPECT_THROW(project::notebook::starts_like_former_tracker(Json{{"cell_type", type}, {"source", 5}}),
                 base::TypeError);
  }
  EXPECT_THROW(project::notebook::has_tracker(Json("a cell")), base::TypeError);
}

}  // namespace

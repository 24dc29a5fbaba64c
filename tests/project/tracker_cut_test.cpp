// Taking the tracker cell out of a notebook someone else wrote: the cell goes, every other byte
// stays as that person's editor wrote it.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "project/notebook/instrument.h"
#include "project/notebook/tracker.h"
#include "state/identity.h"
#include "support/temp_dir.h"

namespace {

using base::Json;

// The tracker cell as an editor writing one line would.
std::string cut_test_tracker() { return base::json::dump(project::notebook::tracker_cell()); }

TEST(WithoutTracker, CutsTheCellOutOfTheTextAsWritten) {
  const std::string t = cut_test_tracker();
  const std::string legacy = "{\"cell_type\": \"code\", \"metadata\": {\"tags\": [\"tovrin-injected\"]}, "
                             "\"source\": [\"# \u2500\u2500 vsn cell tracker\\n\", \"x\"]}";
  const std::string untagged = "{\"cell_type\": \"code\", \"source\": [\"# \u2500\u2500 vsn cell tracker\\n\", \"x\"]}";
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
  } rows[] = {
      {"crlf, tabs, a number as written, a nested cells first, brackets in a string",
       "{\r\n\t\"metadata\": {\"cells\": [1]},\r\n\t\"cells\": [\r\n\t\t" + t +
           ",\r\n\t\t{\"source\": \"x = [1, \\\"]\\\"]\", \"n\": 1.0e2}\r\n\t]\r\n}\r\n",
       "{\r\n\t\"metadata\": {\"cells\": [1]},\r\n\t\"cells\": [\r\n\t\t{\"source\": \"x = [1, \\\"]\\\"]\", \"n\": 1.0e2}"
       "\r\n\t]\r\n}\r\n"},
      {"the only cell", "{\"cells\": [ " + t + " ], \"nbformat\": 4}", "{\"cells\": [], \"nbformat\": 4}"},
      {"the former release's, its source a list, text beyond ASCII kept raw",
       "{\"cells\":[" + legacy + ",{\"source\":\"caf\u00e9\"}]}", "{\"cells\":[{\"source\":\"caf\u00e9\"}]}"},
      {"the former release's mark untagged, first: the user's", "{\"cells\":[" + untagged + "," + t + "]}",
       "{\"cells\":[" + untagged + "]}"},
      {"a name the scan does not read: the document way",
       "{\"\\u0063ells\": [" + t + ", {\"source\": \"x\"}]}",
       "{\n  \"cells\": [\n    {\n      \"source\": \"x\"\n    }\n  ]\n}"},
      {"the last cell, after a plain one", "{\"cells\": [{\"source\": \"x\"}, " + t + "]}",
       "{\"cells\": [{\"source\": \"x\"}]}"},
      {"no tracker", "{\"cells\": [{\"source\": \"x\"}, {\"source\": \"y\"}]}", std::nullopt},
      {"no cells", "{\"nbformat\": 4}", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(project::notebook::without_tracker(r.text), r.expected) << r.name;
  }
  EXPECT_THROW(project::notebook::without_tracker("{\"cells\": ["), base::JsonDecodeError);
}

// The file answers as its whole document does, however little of it the answer needed.
TEST(TakeOutTracker, AnswersAsTheWholeDocumentDoes) {
  const std::string t = cut_test_tracker();
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> after;  ///< nothing: false, the file left as it was
  } rows[] = {
      {"a plain first cell, a tracker after it", "{\"cells\": [{\"source\": \"x\"}, " + t + "]}",
       "{\"cells\": [{\"source\": \"x\"}]}"},
      {"plain cells only", "{\"cells\": [{\"source\": \"x\"}, {\"source\": \"y\"}]}", std::nullopt},
      {"a plain first cell, the rest no JSON", "{\"cells\": [{\"source\": \"x\"}, " + t + ", oops", std::nullopt},
      {"a tracker first, the rest no JSON", "{\"cells\": [" + t + ", {\"source\": \"x\"}], oops", std::nullopt},
      {"a first cell that is no cell, a tracker after it", "{\"cells\": [1, " + t + "]}", "{\"cells\": [1]}"},
      {"a tracker first: cut out as written", "{\"cells\": [\n " + t + ",\n {\"source\": \"x\"}]}",
       "{\"cells\": [\n {\"source\": \"x\"}]}"},
      {"a plain first cell where the scan looks, a tracker first under a name the parse reads as cells",
       "{\"cells\": [{\"source\": \"x\"}], \"\\u0063ells\": [" + t + ", {\"source\": \"y\"}]}",
       "{\n  \"cells\": [\n    {\n      \"source\": \"y\"\n    }\n  ]\n}"},
  };
  for (const auto& r : rows) {
    testing_support::TempDir dir;
    const auto path = dir.write("nb.ipynb", r.text);
    const auto before = std::filesystem::last_write_time(path);
    EXPECT_EQ(project::notebook::take_out_tracker(path), r.after.has_value()) << r.name;
    EXPECT_EQ(dir.read("nb.ipynb"), r.after.value_or(r.text)) << r.name;
    if (!r.after) {
      EXPECT_EQ(std::filesystem::last_write_time(path), before) << r.name;
    }
  }
}

// A cell is the tracker by the start of its whole source; the marker anywhere else — later in
// a user's text, in an output, under another cell's tag, in a "cells" list below the top —
// makes no cell a tracker, and nothing of the notebook is taken or rewritten. Nor does a
// markdown cell that starts like one, or a code cell, first or below, that does but lacks the
// tracker's tag.
TEST(TakeOutTracker, TheMarkInAUsersOwnTextIsNeverTaken) {
  const std::string marker(state::identity::TRACKER_MARKER);
  const Json tracker = project::notebook::tracker_cell();
  auto cell = [](const char* type, Json source) {
    return Json{{"cell_type", type}, {"metadata", Json::object()}, {"source", std::move(source)}};
  };
  Json tagged = cell("code", "x = 1");
  tagged["metadata"] = tracker["metadata"];
  Json tagged_notes = cell("markdown", marker + " notes");
  tagged_notes["metadata"] = tracker["metadata"];
  Json printed = cell("code", "print(open('t.py').read())");
  printed["outputs"] = Json::array({Json{{"output_type", "stream"}, {"text", tracker["source"]}}});
  struct Row {
    const char* name;
    Json cells;
    Json metadata = Json::object();
  } rows[] = {
      {"markdown with the marker on its second line",
       Json::array({cell("markdown", Json::array({"About the run\n", marker + " (auto-injected)\n"}))})},
      {"code whose source starts with a blank before the marker", Json::array({cell("code", " " + marker + "\nx = 1")})},
      {"markdown holding the whole tracker cell as text", Json::array({cell("markdown", tracker.dump())})},
      {"a user's cell under the tracker's tag", Json::array({cell("markdown", "# Notes"), tagged})},
      {"the tracker's source in an output", Json::array({cell("markdown", "# Notes"), printed})},
      {"a tracker cell in a cells list below the top", Json::array({cell("code", "x = 1")}),
       Json{{"cells", Json::array({tracker})}}},
      {"markdown first, starting like the tracker", Json::array({cell("markdown", marker + " notes"), cell("code", "x")})},
      {"raw first, the tracker's source whole", Json::array({cell("raw", tracker["source"]), cell("code", "x")})},
      {"code first, starting like the tracker, untagged",
       Json::array({cell("code", marker + ": my own timing helpers"), cell("code", "x")})},
      {"code below the first, starting like the tracker, untagged",
       Json::array({cell("code", "x"), cell("code", marker + ", my own timing copy")})},
      {"code below the first, starting like the former release's, untagged",
       Json::array({cell("code", "x"), cell("code", "# \u2500\u2500 vsn cell tracker of my other tool")})},
      {"markdown below the first, starting like the tracker, under its tag",
       Json::array({cell("code", "x"), tagged_notes})},
  };
  for (const auto& r : rows) {
    for (bool ascii : {true, false}) {
      SCOPED_TRACE(std::string(r.name) + (ascii ? ", escaped" : ", as UTF-8"));
      const Json doc = {{"cells", r.cells}, {"metadata", r.metadata}, {"nbformat", 4}};
      const std::string text = base::json::dump(doc, {.indent = 1, .ensure_ascii = ascii}) + "\n";
      EXPECT_FALSE(project::notebook::holds_tracker_cell(text));
      EXPECT_EQ(project::notebook::without_tracker(text), std::nullopt);

      testing_support::TempDir dir;
      const auto path = dir.write("nb.ipynb", text);
      const auto before = std::filesystem::last_write_time(path);
      EXPECT_FALSE(project::notebook::take_out_tracker(path));
      EXPECT_EQ(dir.read("nb.ipynb"), text);
      EXPECT_EQ(std::filesystem::last_write_time(path), before);

      EXPECT_EQ(project::notebook::inject_tracker(path), text);
      Json pushed = base::json::parse(dir.read("nb.ipynb"));
      ASSERT_EQ(pushed["cells"].size(), r.cells.size() + 1);
      EXPECT_TRUE(project::notebook::has_tracker(pushed["cells"][0]));
      pushed["cells"].erase(0);
      EXPECT_EQ(pushed, doc);
    }
  }
}

}  // namespace

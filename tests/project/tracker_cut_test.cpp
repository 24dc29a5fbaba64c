// Taking the tracker cell out of a notebook someone else wrote: the cell goes, every other byte
// stays as that person's editor wrote it.
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/json.h"
#include "project/notebook/instrument.h"
#include "project/notebook/tracker.h"
#include "support/temp_dir.h"

namespace {

using base::Json;

// The tracker cell as an editor writing one line would.
std::string cut_test_tracker() { return base::json::dump(project::notebook::tracker_cell()); }

TEST(WithoutTracker, CutsTheCellOutOfTheTextAsWritten) {
  const std::string t = cut_test_tracker();
  const std::string legacy = "{\"source\": [\"# \u2500\u2500 vsn cell tracker\\n\", \"x\"]}";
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
      {"a name the scan does not read: the document way",
       "{\"\\u0063ells\": [" + t + ", {\"source\": \"x\"}]}",
       "{\n  \"cells\": [\n    {\n      \"source\": \"x\"\n    }\n  ]\n}"},
      {"no tracker first", "{\"cells\": [{\"source\": \"x\"}, " + t + "]}", std::nullopt},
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
      {"a plain first cell", "{\"cells\": [{\"source\": \"x\"}, " + t + "]}", std::nullopt},
      {"a plain first cell, the rest no JSON", "{\"cells\": [{\"source\": \"x\"}, " + t + ", oops", std::nullopt},
      {"a tracker first, the rest no JSON", "{\"cells\": [" + t + ", {\"source\": \"x\"}], oops", std::nullopt},
      {"a first cell that is no cell", "{\"cells\": [1, " + t + "]}", std::nullopt},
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

}  // namespace

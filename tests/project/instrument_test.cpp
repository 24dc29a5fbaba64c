#include "project/notebook/instrument.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/exit.h"
#include "base/json.h"
#include "base/text.h"
#include "project/notebook/tracker.h"
#include "support/faults.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using project_test::fixture_bytes;
using project_test::mode_of;
using testing_support::TempDir;

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A notebook with one code cell whose output is a few megabytes of log text.
std::string large_output_notebook() {
  Json lines = Json::array();
  for (int i = 0; i < 40000; ++i) lines.push_back("epoch " + std::to_string(i) + " loss 0.12345 \u2713 done\n");
  Json nb = {{"cells", Json::array({Json{{"cell_type", "code"},
                                         {"execution_count", 1},
                                         {"metadata", Json::object()},
                                         {"outputs", Json::array({Json{{"name", "stdout"},
                                                                       {"output_type", "stream"},
                                                                       {"text", lines}}})},
                                         {"source", "train()"}}})},
             {"metadata", Json::object()},
             {"nbformat", 4},
             {"nbformat_minor", 5}};
  return base::json::dump(nb, {.indent = 1, .ensure_ascii = false}) + "\n";
}

TEST(Instrument, EveryFixtureComesBackByteForByte) {
  const char* names[] = {"indent1.ipynb", "indent2_crlf.ipynb", "tabs_odd_order.ipynb", "no_cells.ipynb"};
  for (const char* name : names) {
    TempDir dir;
    std::string original = fixture_bytes(name);
    auto path = dir.write("notebook.ipynb", original);
    auto undo = project::notebook::inject_tracker(path);
    ASSERT_TRUE(undo.has_value()) << name;
    EXPECT_EQ(*undo, original) << name;
    Json injected = base::json::parse(dir.read("notebook.ipynb"));
    EXPECT_TRUE(project::notebook::has_tracker(injected["cells"][0])) << name;
    project::notebook::restore_notebook(path, *undo);
    EXPECT_EQ(dir.read("notebook.ipynb"), original) << name;
    EXPECT_EQ(entries(dir.path()), 1u) << name << ": a temp file was left behind";
  }
}

TEST(Instrument, LargeOutputCellComesBackByteForByte) {
  TempDir dir;
  std::string original = large_output_notebook();
  auto path = dir.write("big.ipynb", original);
  auto undo = project::notebook::inject_tracker(path);
  ASSERT_TRUE(undo);
  Json injected = base::json::parse(dir.read("big.ipynb"));
  EXPECT_EQ(injected["cells"].size(), 2u);
  EXPECT_EQ(injected["cells"][1]["outputs"][0]["text"].size(), 40000u);
  project::notebook::restore_notebook(path, *undo);
  EXPECT_EQ(dir.read("big.ipynb"), original);
}

TEST(Instrument, WritesThePythonFormIndentTwoAsciiNoFinalNewline) {
  for (std::string name : {"indent1", "tabs_odd_order", "no_cells"}) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", fixture_bytes(name + ".ipynb"));
    ASSERT_TRUE(project::notebook::inject_tracker(path));
    std::string written = dir.read("nb.ipynb");
    EXPECT_EQ(written, fixture_bytes(name + ".instrumented.ipynb")) << name;
    EXPECT_NE(written.find("\\u2014"), std::string::npos);
    EXPECT_EQ(written.back(), '}');
  }
}

// The instrumented text is made on the notebook's text without a document; it must be what
// building the document, putting the tracker first and writing it gives.
TEST(Instrument, TextMatchesTheDocumentBuiltAndWritten) {
  auto document_way = [](const std::string& text) {
    Json doc = base::json::parse(text);
    Json cells = Json::array({project::notebook::tracker_cell()});
    for (const auto& cell : doc.value("cells", Json::array())) cells.push_back(cell);
    doc["cells"] = cells;
    return project::notebook::notebook_text(doc);
  };
  std::vector<std::string> texts = {
      fixture_bytes("indent1.ipynb"),
      fixture_bytes("indent2_crlf.ipynb"),
      fixture_bytes("tabs_odd_order.ipynb"),
      fixture_bytes("no_cells.ipynb"),
      large_output_notebook(),
      R"({"cells": []})",
      R"({"cells": [{}]})",
      R"({"cells": [{}, {"source": ["a\n", "b"]}], "z": 1})",
      R"({"metadata": {"cells": [1, 2]}, "cells": [{"source": "x"}], "nbformat": 4})",
      R"({"cells": [{"m": {"x": {}, "y": [{"cells": []}]}, "outputs": [{"a": 1}], "source": "y"}, {}]})",
      R"({"cells": [{"source": "z", "id": "\u00e9\ud83d\ude80"}], "n": 123456789.5})",
  };
  for (const auto& text : texts) {
    auto made = project::notebook::instrumented_text(text);
    ASSERT_TRUE(made) << text.substr(0, 80);
    EXPECT_EQ(*made, document_way(text)) << text.substr(0, 80);
  }
}

TEST(Instrument, NoCellsMemberIsAddedLastHoldingTheTrackerAlone) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("no_cells.ipynb"));
  ASSERT_TRUE(project::notebook::inject_tracker(path));
  Json nb = base::json::parse(dir.read("nb.ipynb"));
  EXPECT_EQ(nb.items().begin().key(), "metadata");
  EXPECT_EQ((--nb.end()).key(), "cells");
  EXPECT_EQ(nb["cells"], Json::array({project::notebook::tracker_cell()}));

  path = dir.write("empty.ipynb", R"({"cells": [], "nbformat": 4})");
  ASSERT_TRUE(project::notebook::inject_tracker(path));
  nb = base::json::parse(dir.read("empty.ipynb"));
  EXPECT_EQ(nb.items().begin().key(), "cells");
  EXPECT_EQ(nb["cells"].size(), 1u);
}

// A first cell that is a tracker, or may be the former release's (its mark, with or without a
// tag, its own tag unknown), and no tracker below it: the notebook is pushed as it is.
TEST(Instrument, TrackerAlreadyFirstIsLeftAlone) {
  Json untagged = base::json::parse(fixture_bytes("legacy_tracker_first.ipynb"));
  untagged["cells"][0]["metadata"] = Json::object();
  Json as_lines = untagged;
  as_lines["cells"][0]["source"] = Json::array({"# \u2500\u2500 vsn cell", " tracker\n", "x = 1\n"});
  const std::pair<const char*, std::string> rows[] = {
      {"this build's", fixture_bytes("tracker_first.ipynb")},
      {"the former release's, under this build's tag", fixture_bytes("legacy_tracker_first.ipynb")},
      {"the former release's mark, untagged", base::json::dump(untagged, {.indent = 1}) + "\n"},
      {"the former release's mark, untagged, its source lines", base::json::dump(as_lines, {.indent = 1}) + "\n"},
  };
  for (const auto& [name, text] : rows) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", text);
    auto before = fs::last_write_time(path);
    EXPECT_EQ(project::notebook::inject_tracker(path), std::nullopt) << name;
    EXPECT_EQ(project::notebook::instrumented_text(text), std::nullopt) << name;
    EXPECT_EQ(dir.read("nb.ipynb"), text) << name;
    EXPECT_EQ(fs::last_write_time(path), before) << name;
  }
}

// An earlier run's tracker below the first cell is not pushed beside the new one, and is not
// handed back as the user's.
TEST(Instrument, TrackerInSecondPlaceGetsANewOneFirst) {
  TempDir dir;
  Json nb = {{"cells", Json::array({Json{{"cell_type", "code"}, {"source", "x = 1"}}, project::notebook::tracker_cell()})}};
  auto path = dir.write("nb.ipynb", base::json::pretty(nb));
  auto undo = project::notebook::inject_tracker(path);
  ASSERT_TRUE(undo);
  Json after = base::json::parse(dir.read("nb.ipynb"));
  ASSERT_EQ(after["cells"].size(), 2u);
  EXPECT_TRUE(project::notebook::has_tracker(after["cells"][0]));
  EXPECT_EQ(after["cells"][1]["source"], "x = 1");
  nb["cells"].erase(1);
  EXPECT_EQ(*undo, base::json::pretty(nb));
}

// However many tracker cells an earlier run left, and wherever, the push carries one, first,
// where it runs before the user's cells; the user's text comes back without any of them.
TEST(Instrument, APushCarriesOneTrackerFirstWhereverEarlierOnesStood) {
  const Json user = base::json::parse(fixture_bytes("indent1.ipynb"));
  const Json legacy = base::json::parse(fixture_bytes("legacy_tracker_first.ipynb"))["cells"][0];
  const Json ours = project::notebook::tracker_cell();
  auto as_saved = [](const Json& doc) { return base::json::dump(doc, {.indent = 1, .ensure_ascii = false}) + "\n"; };
  struct Row {
    const char* name;
    std::vector<std::pair<std::size_t, Json>> left;  ///< where each stands in the file, in order
  } rows[] = {
      {"second", {{1, ours}}},
      {"last", {{3, ours}}},
      {"first and last", {{0, ours}, {4, legacy}}},
      {"the former release's, two in the middle", {{1, legacy}, {2, ours}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Json doc = user;
    for (const auto& [place, cell] : r.left) doc["cells"].insert(doc["cells"].begin() + static_cast<std::ptrdiff_t>(place), cell);
    TempDir dir;
    auto path = dir.write("nb.ipynb", as_saved(doc));
    auto undo = project::notebook::inject_tracker(path);
    ASSERT_TRUE(undo);
    EXPECT_EQ(*undo, as_saved(user));
    Json pushed = base::json::parse(dir.read("nb.ipynb"));
    EXPECT_EQ(pushed["cells"][0], ours);
    pushed["cells"].erase(0);
    EXPECT_EQ(pushed, user);
    project::notebook::restore_notebook(path, *undo);
    EXPECT_EQ(dir.read("nb.ipynb"), as_saved(user));
  }
}

TEST(Instrument, OnlyNotebookNamesAreReadAtAll) {
  struct Row {
    const char* name;
    bool notebook;
  } rows[] = {{"model.ipynb", true}, {"MODEL.IPYNB", true}, {"a.b.IpYnB", true}, {"train.py", false},
              {"notebook", false},   {".ipynb", false},     {"model.ipynb.", false}};
  for (const auto& r : rows) {
    EXPECT_EQ(project::notebook::is_notebook_name(r.name), r.notebook) << r.name;
    // The name decides before any file access: a missing non-notebook is not an error.
    if (!r.notebook) {
      EXPECT_EQ(project::notebook::inject_tracker(fs::path("/nonexistent") / r.name), std::nullopt) << r.name;
    }
  }
  TempDir dir;
  auto upper = dir.write("MODEL.IPYNB", fixture_bytes("indent1.ipynb"));
  EXPECT_TRUE(project::notebook::inject_tracker(upper));
}

TEST(Instrument, UnusableNotebooksFailAndStayUnchanged) {
  struct Row {
    const char* name;
    std::string bytes;
    bool type_error;
  } rows[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"cells\": []}", false},
      {"not json", "{\"cells\": [", false},
      {"not utf-8", "{\"cells\": [], \"x\": \"\xFF\"}", false},
      {"top level a list", "[]", true},
      {"cells null", "{\"cells\": null}", true},
      {"first cell not an object", "{\"cells\": [1]}", true},
      {"first source a number", "{\"cells\": [{\"source\": 7}]}", true},
  };
  for (const auto& r : rows) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", r.bytes);
    try {
      project::notebook::inject_tracker(path);
      ADD_FAILURE() << r.name << ": no failure";
    } catch (const base::TypeError&) {
      EXPECT_TRUE(r.type_error) << r.name;
    } catch (const base::Error& e) {
      EXPECT_FALSE(r.type_error) << r.name << ": " << e.what();
    }
    EXPECT_EQ(dir.read("nb.ipynb"), r.bytes) << r.name;
    EXPECT_EQ(entries(dir.path()), 1u) << r.name;
  }
  EXPECT_THROW(project::notebook::inject_tracker("/nonexistent/x.ipynb"), base::OsError);
}

TEST(Restore, NothingToDoLeavesTheFileAndItsTimeAlone) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", "{}");
  fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
  auto before = fs::last_write_time(path);
  project::notebook::restore_notebook(path, "{}");
  EXPECT_EQ(fs::last_write_time(path), before);
}

// A put-back that finds the user's bytes already there has nothing to do, so it writes nothing,
// not even a temp file: a folder that takes no new file and a disk that takes no more bytes
// cannot fail it.
TEST(Restore, NothingToDoSucceedsWhereNothingCanBeWritten) {
  using project::notebook::PutBack;
  const std::string original = fixture_bytes("indent1.ipynb");
  const std::function<void(const fs::path& dir, const std::function<void()>&)> unwritable[] = {
      [](const fs::path& dir, const std::function<void()>& put_back) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        testing_support::without_privileges(put_back);  // modes bind root too
        fs::permissions(dir, fs::perms::owner_all);
      },
      [](const fs::path&, const std::function<void()>& put_back) {
        testing_support::FileSizeLimit full(0);
        put_back();
      },
  };
  for (std::size_t way = 0; way < std::size(unwritable); ++way) {
    for (bool with_written : {false, true}) {
      SCOPED_TRACE((way == 0 ? "a read-only folder" : "a full disk") +
                   std::string(with_written ? ", against what the run wrote" : ""));
      TempDir dir;
      const fs::path path = dir.write("nb.ipynb", original);
      auto injected = project::notebook::instrument(path, {});
      ASSERT_TRUE(injected);
      dir.write("nb.ipynb", original);  // put back by hand meanwhile
      fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
      const auto before = fs::last_write_time(path);
      const ino_t inode = project_test::inode_of(path);
      std::optional<PutBack> outcome;
      std::string failure;
      unwritable[way](dir.path(), [&] {
        try {
          if (with_written) {
            outcome = project::notebook::restore_notebook(path, injected->undo, injected->written);
          } else {
            project::notebook::restore_notebook(path, injected->undo);
            outcome = PutBack::Restored;
          }
        } catch (const std::exception& e) {
          failure = e.what();
        }
      });
      EXPECT_EQ(failure, "");
      EXPECT_EQ(outcome, PutBack::Restored);
      EXPECT_EQ(dir.read("nb.ipynb"), original);
      EXPECT_EQ(fs::last_write_time(path), before);
      EXPECT_EQ(project_test::inode_of(path), inode);
      EXPECT_EQ(entries(dir.path()), 1u);
    }
  }
}

TEST(Restore, DeletedNotebookIsRecreatedOwnerOnly) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  auto undo = project::notebook::inject_tracker(path);
  fs::remove(path);
  project::notebook::restore_notebook(path, *undo);
  EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent1.ipynb"));
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST(Restore, PermissionBitsSurviveInjectionAndRestore) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  ::chmod(path.c_str(), 0640);
  auto undo = project::notebook::inject_tracker(path);
  EXPECT_EQ(mode_of(path), 0640u);
  project::notebook::restore_notebook(path, *undo);
  EXPECT_EQ(mode_of(path), 0640u);
}

TEST(Restore, NotUtf8FileIsNotOverwritten) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", "\xFF\xFE");
  EXPECT_THROW(project::notebook::restore_notebook(path, "{}"), base::UnicodeDecodeError);
  EXPECT_EQ(dir.read("nb.ipynb"), "\xFF\xFE");
}

TEST(Restore, LinkedNotebookBecomesAFileAndItsTargetIsUntouched) {
  TempDir dir;
  auto target = dir.write("real/nb.ipynb", fixture_bytes("indent1.ipynb"));
  fs::create_symlink(target, dir / "nb.ipynb");
  auto undo = project::notebook::inject_tracker(dir / "nb.ipynb");
  ASSERT_TRUE(undo);
  project::notebook::restore_notebook(dir / "nb.ipynb", *undo);
  EXPECT_FALSE(fs::is_symlink(dir / "nb.ipynb"));
  EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent1.ipynb"));
  EXPECT_EQ(dir.read("real/nb.ipynb"), fixture_bytes("indent1.ipynb"));
}

TEST(Restore, FailedWriteKeepsTheInstrumentedFileAndNoTemp) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  auto undo = project::notebook::inject_tracker(path);
  ASSERT_TRUE(undo);
  std::string instrumented = dir.read("nb.ipynb");
  int error = 0;
  try {
    testing_support::FileSizeLimit limit(16);  // the write fails part-way
    project::notebook::restore_notebook(path, *undo);
  } catch (const base::OsError& e) {
    error = e.error_number();
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(dir.read("nb.ipynb"), instrumented);
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(Restore, WriteThatCannotReplaceTheTargetLeavesNoTemp) {
  TempDir dir;
  fs::create_directories(dir / "nb.ipynb" / "inside");  // a folder in the notebook's place
  EXPECT_THROW(project::notebook::restore_notebook(dir / "nb.ipynb", "{}"), base::OsError);
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_TRUE(fs::is_directory(dir / "nb.ipynb" / "inside"));
}

// What the run wrote goes back to the user's bytes; a save made since, by an editor that kept
// the notebook open or reloaded it, is kept, less the tracker cell when it holds one.
TEST(Restore, ASaveMadeSinceTheRunWroteIsKept) {
  using project::notebook::PutBack;
  const std::string original = fixture_bytes("indent2_crlf.ipynb");
  // An editor that reloaded the instrumented notebook, edited a cell and saved it its own way.
  auto as_saved = [](Json doc) {
    return base::text::replace_all(base::json::dump(doc, {.indent = 1, .ensure_ascii = false}), "\n", "\r\n");
  };
  struct Row {
    const char* name;
    std::function<std::optional<std::string>(const std::string& written)> save;  // nothing: deleted
    PutBack outcome;
    std::function<std::string(const std::string& written)> expected;
  } rows[] = {
      {"as the run left it", [](const std::string& w) { return w; }, PutBack::Restored,
       [&](const std::string&) { return original; }},
      {"already put back", [&](const std::string&) { return original; }, PutBack::Restored,
       [&](const std::string&) { return original; }},
      {"deleted", [](const std::string&) { return std::nullopt; }, PutBack::Recreated,
       [&](const std::string&) { return original; }},
      {"saved from before the run", [](const std::string&) { return std::string("{\"cells\": []}"); },
       PutBack::KeptAsIs, [](const std::string&) { return std::string("{\"cells\": []}"); }},
      {"saved with the tracker, the editor's own way",
       [&](const std::string& w) {
         Json doc = base::json::parse(w);
         doc["cells"][1]["source"] = "print('edited') \u00e9";
         return as_saved(doc);
       },
       PutBack::TrackerRemoved,
       [&](const std::string& w) {
         Json doc = base::json::parse(w);
         doc["cells"][1]["source"] = "print('edited') \u00e9";
         doc["cells"].erase(doc["cells"].begin());
         return as_saved(doc);
       }},
      {"saved as something not UTF-8", [](const std::string&) { return std::string("\xFF\xFE"); }, PutBack::KeptAsIs,
       [](const std::string&) { return std::string("\xFF\xFE"); }},
  };
  for (const auto& r : rows) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", original);
    auto injected = project::notebook::instrument(path, {});
    ASSERT_TRUE(injected) << r.name;
    if (auto save = r.save(injected->written)) {
      dir.write("nb.ipynb", *save);
    } else {
      fs::remove(path);
    }
    EXPECT_EQ(project::notebook::restore_notebook(path, injected->undo, injected->written), r.outcome) << r.name;
    EXPECT_EQ(dir.read("nb.ipynb"), r.expected(injected->written)) << r.name;
    EXPECT_EQ(entries(dir.path()), 1u) << r.name;
  }
}

// The put-back tells a save from what the run wrote by every byte, not by the length alone,
// wherever in the file the one changed byte lies.
TEST(Restore, ASaveOfTheSameLengthIsToldByItsBytes) {
  using project::notebook::PutBack;
  for (bool near_end : {false, true}) {
    SCOPED_TRACE(near_end ? "a byte near the end" : "a byte near the start");
    TempDir dir;
    auto path = dir.write("big.ipynb", large_output_notebook());
    auto injected = project::notebook::instrument(path, {});
    ASSERT_TRUE(injected);
    std::string saved = injected->written;
    const std::size_t at = near_end ? saved.rfind("loss") : saved.find("loss");
    saved.replace(at, 4, "LOSS");
    dir.write("big.ipynb", saved);
    EXPECT_EQ(project::notebook::restore_notebook(path, injected->undo, injected->written), PutBack::TrackerRemoved);
    Json kept = base::json::parse(saved);
    kept["cells"].erase(0);
    EXPECT_TRUE(dir.read("big.ipynb") == base::json::pretty(kept));  // megabytes: no diff printed
  }
}

TEST(TakeOutTracker, RemovesEveryTrackerAndNothingElse) {
  TempDir dir;
  Json two = {{"cells", Json::array({project::notebook::tracker_cell(), project::notebook::tracker_cell(), Json{{"source", "x"}}})}};
  auto path = dir.write("nb.ipynb", base::json::pretty(two));
  EXPECT_TRUE(project::notebook::take_out_tracker(path));
  Json after = base::json::parse(dir.read("nb.ipynb"));
  EXPECT_EQ(after["cells"], Json::array({Json{{"source", "x"}}}));

  auto plain = dir.write("plain.ipynb", fixture_bytes("indent1.ipynb"));
  auto before = fs::last_write_time(plain);
  EXPECT_FALSE(project::notebook::take_out_tracker(plain));
  EXPECT_EQ(fs::last_write_time(plain), before);
  EXPECT_EQ(dir.read("plain.ipynb"), fixture_bytes("indent1.ipynb"));
}

TEST(TakeOutTracker, LegacyTrackerGoesAndNoSuffixTest) {
  TempDir dir;
  auto path = dir.write("leftover.json", fixture_bytes("legacy_tracker_first.ipynb"));
  EXPECT_TRUE(project::notebook::take_out_tracker(path));
  Json after = base::json::parse(dir.read("leftover.json"));
  EXPECT_EQ(after["cells"][0]["cell_type"], "markdown");
}

}  // namespace

#include "term/editor/path_completer.h"

#include <gtest/gtest.h>

#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace term::editor {
namespace {

using testing_support::EnvGuard;
using testing_support::TempDir;

std::string texts(const std::vector<CompletionItem>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : " ") + i.text + "@" + std::to_string(i.start);
  return out;
}

struct Tree {
  Tree() {
    dir.write("data/a.csv", "");
    dir.write("data/b.csv", "");
    dir.write("dash.txt", "");
    dir.write(".hidden/x", "");
    dir.write("notes.md", "");
  }
  std::vector<CompletionItem> complete(const std::string& word, PathCompleterOptions o = {}) {
    return PathCompleter(o).complete({word, nullptr});
  }
  TempDir dir;
};

TEST(PathCompleter, CompletesTheLastPartInItsFolder) {
  Tree t;
  std::string root = t.dir.path().string();
  EXPECT_EQ(texts(t.complete(root + "/da")), "dash.txt@-2 data/@-2");
  EXPECT_EQ(texts(t.complete(root + "/data/")), "a.csv@0 b.csv@0");
  EXPECT_EQ(texts(t.complete(root + "/da", {.directories_only = true})), "data/@-2");
  EXPECT_EQ(texts(t.complete(root + "/")), "dash.txt@0 data/@0 notes.md@0") << "hidden names need a dot";
  EXPECT_EQ(texts(t.complete(root + "/.h")), ".hidden/@-2");
  EXPECT_EQ(texts(t.complete(root + "/missing/")), "");
  EXPECT_EQ(t.complete(root + "/", {.max_items = 2}).size(), 2u);
}

TEST(PathCompleter, ExpandsTheHomeFolder) {
  Tree t;
  EnvGuard env;
  env.set("HOME", t.dir.path().string());
  EXPECT_EQ(texts(t.complete("~/no")), "notes.md@-2");
  EXPECT_EQ(texts(t.complete("~")), "~/@-1");
}

TEST(PathCompleter, KeepsASettledFolderListingUntilTheFolderChanges) {
  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  TempDir dir;
  dir.write("a1", "");
  std::string word = dir.path().string() + "/a";
  PathCompleter completer;
  auto modified = [&](fs::file_time_type t) { fs::last_write_time(dir.path(), t); };
  auto past = fs::file_time_type::clock::now() - 1h;
  modified(past);
  EXPECT_EQ(texts(completer.complete({word, nullptr})), "a1@-1");
  dir.write("a2", "");
  modified(past);  // a change the folder's time does not show: the kept listing answers
  EXPECT_EQ(texts(completer.complete({word, nullptr})), "a1@-1");
  modified(past + 1s);
  EXPECT_EQ(texts(completer.complete({word, nullptr})), "a1@-1 a2@-1");

  // A folder changed just now may change again within the same tick of its clock: it is read
  // again at every request.
  auto now = fs::file_time_type::clock::now();
  modified(now);
  EXPECT_EQ(texts(completer.complete({word, nullptr})), "a1@-1 a2@-1");
  dir.write("a3", "");
  modified(now);
  EXPECT_EQ(texts(completer.complete({word, nullptr})), "a1@-1 a2@-1 a3@-1");
}

TEST(PathCompleter, StopsWhenCancelled) {
  Tree t;
  std::atomic<bool> cancel{true};
  EXPECT_TRUE(PathCompleter().complete({t.dir.path().string() + "/", &cancel}).empty());
}

}  // namespace
}  // namespace term::editor

// The walk of the command tree completion and the dispatcher share.
#include <gtest/gtest.h>

#include "commands/root.h"
#include "shell/resolve.h"

namespace {

using shell::dispatch::resolve_path;

std::string walked(const std::vector<std::string>& words) {
  static const cli::Command root = commands::build_root();
  auto found = resolve_path(root, words);
  if (!found) return "<none>";
  std::string text;
  for (const auto& w : found->path) text += (text.empty() ? "" : " ") + w;
  return text + " -> " + found->leaf->name;
}

TEST(ResolvePath, WalksTypedWordsUntilAnOptionALeafOrAnUnknownWord) {
  struct Row {
    std::vector<std::string> words;
    const char* expected;
  } rows[] = {
      {{"push", "--dir", "x"}, "push -> push"},
      {{"push", "nonsense"}, "push -> push"},
      {{"runtime", "use", "gpu"}, "runtime use -> use"},
      {{"runtime"}, "runtime -> runtime"},
      {{"runtime", "nonsense"}, "runtime -> runtime"},
      {{"list"}, "list -> notebooks"},  // the retired name stays as typed
      {{"--json", "push"}, "<none>"},
      {{}, "<none>"},
      {{"nonsense", "push"}, "<none>"},
  };
  for (const auto& r : rows) EXPECT_EQ(walked(r.words), r.expected);
}

TEST(DirParam, FoundOnProjectCommandsOnly) {
  const cli::Command root = commands::build_root();
  const cli::Param* p = shell::dispatch::dir_param(*cli::find(root, {"runtime", "use"}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "folder");
  EXPECT_EQ(shell::dispatch::dir_param(*cli::find(root, {"runtime"})), nullptr);
  EXPECT_EQ(shell::dispatch::dir_param(*cli::find(root, {"notebooks"})), nullptr);
}

}  // namespace

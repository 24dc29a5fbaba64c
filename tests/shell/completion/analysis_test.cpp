// What Tab offers for a line, read off the program's own command tree: (line) → candidates
// or the kind of path wanted, never both.
#include "shell/completion/analysis.h"

#include <gtest/gtest.h>

#include "fixture.h"
#include "shell/completion/line.h"
#include "support/temp_dir.h"

namespace shell::completion {
namespace {

using completion_test::shipped;
using completion_test::texts;
using testing_support::TempDir;

const char* const kTopLevel =
    "auth convert dataset execute init logs notebooks paths pull push quota repl run runtime status ui watch whoami";

// The candidates' texts, then "<files>" or "<directories>" for a path.
std::string offered(std::string_view line, const Project& project = std::nullopt) {
  SplitLine split = split_line(line);
  detail::Analysis a = detail::analyse(shipped(), split.tokens, split.word, project);
  std::string out = texts(a.candidates);
  if (a.path_kind) {
    EXPECT_TRUE(a.candidates.empty()) << line;
    out += *a.path_kind == PathKind::FILES ? "<files>" : "<directories>";
  }
  // The two public questions read the same decision.
  EXPECT_EQ(completions_for(shipped(), split.tokens, split.word, project), a.candidates);
  EXPECT_EQ(path_kind_for(shipped(), split.tokens, split.word, project), a.path_kind);
  return out;
}

TEST(CompletionAnalysis, LinesOfTheShippedTree) {
  struct Row {
    const char* line;
    const char* offered;
  } rows[] = {
      {"", kTopLevel},
      {"   ", kTopLevel},
      {"nonsense ", kTopLevel},
      {"ru", "run runtime"},
      {"runtime us", "use"},
      {"runtime ", "add list remove show use"},
      {"runtime use g", "gpu gpu-p100"},
      {"runtime add ", ""},
      {"push nonsense ", ""},
      {"execute /mnt/data/nb.ipynb", "<files>"},
      {"execute ", "<files>"},
      {"execute --dir ", "<directories>"},
      {"dataset pull x --dest ", "<directories>"},
      {"execute --dir=", ""},
      {"execute --dir=out ", "<files>"},
      {"execute --dir out ", "<files>"},
      {"execute --dir=out nb.ipynb ", ""},
      {"watch --on-timeout ", "warn cancel"},
      {"watch --on-timeout c", "cancel"},
      {"watch --on-timeout C", ""},
      {"execute --timeout ", ""},
      {"logs --output ", "<files>"},
      {"dataset upload ", "<directories>"},
      {"list --s", "--search --status"},
      {"logs --f", "--follow"},
      {"paths ", "reset set show unset"},
  };
  for (const Row& r : rows) EXPECT_EQ(offered(r.line), r.offered) << "line: '" << r.line << "'";
}

TEST(CompletionAnalysis, AWordStartingWithADashIsAlwaysAnOptionName) {
  SplitLine split = split_line("execute --dir -");
  std::vector<Candidate> got = completions_for(shipped(), split.tokens, split.word);
  EXPECT_EQ(got, detail::option_names(*cli::find(shipped(), {"execute"}), "-"));
  EXPECT_GT(got.size(), 5u);
}

TEST(CompletionAnalysis, NotesBesideCandidates) {
  SplitLine split = split_line("");
  std::vector<Candidate> top = completions_for(shipped(), split.tokens, split.word);
  EXPECT_EQ(top.front().meta, detail::short_help(*cli::find(shipped(), {"auth"})));
  for (const Candidate& c : completions_for(shipped(), {"watch", "--on-timeout"}, "")) EXPECT_EQ(c.meta, "");
}

TEST(CompletionAnalysis, PaletteLineOffersTheNarrowedPalette) {
  EXPECT_EQ(completions_for(shipped(), {}, "/").size(), 40u);
  EXPECT_EQ(offered("  /dat"),
            "dataset dataset attach dataset detach dataset files dataset list dataset pull dataset remove dataset "
            "search dataset sources dataset status dataset upload dataset uploads");
}

TEST(CompletionAnalysis, RuntimeNamesComeFromTheProject) {
  TempDir project;
  project.write("runtime.json", R"({"active": "big", "runtimes": {"default": {"label": "CPU"}, "big": {"label": "A100"}}})");
  EXPECT_EQ(offered("runtime use ", project.path()), "default big");
  EXPECT_EQ(offered("runtime remove b", project.path()), "big");
  EXPECT_EQ(completions_for(shipped(), {"runtime", "use"}, "", project.path()),
            (std::vector<Candidate>{{"default", "CPU"}, {"big", "active"}}));
  // A runtime file completion cannot read offers nothing, and fails nothing.
  project.write("runtime.json", R"({"active": "a", "runtimes": {"a": {}, "b": 7}})");
  EXPECT_EQ(offered("runtime use ", project.path()), "");
}

TEST(CompletionAnalysis, ATreeAddedToIsCompletedAtOnce) {
  cli::Command root = commands::build_root();
  root.commands.push_back(cli::command("zzz").param(cli::option({"--mode"}, "mode").choice({"fast", "slow"})));
  EXPECT_EQ(texts(completions_for(root, {}, "zz")), "zzz");
  EXPECT_EQ(texts(completions_for(root, {"zzz", "--mode"}, "")), "fast slow");
}

}  // namespace
}  // namespace shell::completion

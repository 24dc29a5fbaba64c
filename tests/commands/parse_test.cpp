// What each command receives from a command line, and what the parser refuses before any
// command runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/auth.h"
#include "commands/dataset/upload.h"
#include "commands/notebooks.h"
#include "commands/paths/set.h"
#include "commands/run/execute.h"
#include "commands/run/init.h"
#include "commands/run/logs.h"
#include "commands/run/pull.h"
#include "commands/run/push.h"
#include "commands/run/run.h"
#include "commands/run/watch.h"
#include "commands/runtime/add.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "tree_harness.h"

namespace {

using commands_test::Line;

// Runs `argv` with the command at `path` reading its Options and handing them to the test.
template <typename Options>
std::pair<Line, std::optional<Options>> parse(const std::vector<std::string>& path,
                                              Options (*read)(const cli::Context&),
                                              const std::vector<std::string>& argv) {
  // Stays empty when the parser refuses the line, because the callback below then never runs. A
  // test may dereference the result only for a line that parses.
  std::optional<Options> got;
  Line line = commands_test::run_line(argv, true, [&](cli::Command& tree) {
    // path has to name a command in the tree. It is given apart from argv because the two can
    // differ: the retired `list` is typed, yet the options arrive at `notebooks`.
    cli::find(tree, path)->callback = commands::bind<Options>(read, [&](const Options& o) {
      got = o;
      return 0;
    });
  });
  return {line, got};
}

class Parse : public ::testing::Test {
 protected:
  // Fixes the width so that the wrapping of error text, which the tests search for phrases,
  // doesn't depend on the terminal they run in.
  void SetUp() override { env.set("COLUMNS", "80"); }
  testing_support::EnvGuard env;
};

// A usage error names what was wrong and runs nothing.
void expect_usage_error(const std::vector<std::string>& argv, const std::string& says) {
  Line l = commands_test::run_line(argv);
  // Status 2 marks a line the parser refused; commands that fail on their own grounds return 1.
  // argv must not be empty, since its last word labels the failures.
  EXPECT_EQ(l.status, 2) << argv.back();
  EXPECT_TRUE(l.calls.empty()) << argv.back();
  EXPECT_NE(l.err.find(says), std::string::npos) << l.err;
}

TEST_F(Parse, InitTellsTypedValuesFromDefaults) {
  namespace init = commands::init;
  // init has its own reader where the other commands use bound_options: its Options also carry
  // `given`, the names of the parameters that were typed.
  auto [bare, o] = parse({"init"}, &init::read, {"init"});
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, (init::Options{.notebook = "notebook.ipynb"}));
  EXPECT_TRUE(o->given.empty());
  EXPECT_EQ(o->handback, nullptr);  // one-shot: nothing to hand back to

  auto [typed, t] = parse({"init"}, &init::read, {"init", "notebook.ipynb"});
  EXPECT_EQ(t->notebook, "notebook.ipynb");
  // The typed value equals the default, so `given` is the only thing that differs from the bare
  // call above.
  EXPECT_EQ(t->given, std::set<std::string>{"notebook"});

  auto [pairs, p] = parse({"init"}, &init::read, {"init", "x.ipynb", "--no-internet", "--gpu", "--no-gpu"});
  EXPECT_EQ(p->internet, false);  // off, not absent
  EXPECT_EQ(p->gpu, false);       // the last one typed wins
  EXPECT_EQ(p->folder, std::nullopt);
}

TEST_F(Parse, PushFlagsAreIndependent) {
  // Unlike init, where --gpu and --no-gpu set one value and the last one wins, push keeps two
  // separate fields. Typing both leaves both true, and parsing doesn't settle the conflict.
  auto [l, o] = parse({"push"}, &cli::bound_options<commands::push::Options>, {"push", "--gpu", "--no-gpu"});
  EXPECT_EQ(*o, (commands::push::Options{.folder = ".", .gpu = true, .no_gpu = true}));
}

TEST_F(Parse, WatchValuesAndRefusals) {
  // An interval of 1 is the smallest that gets through; the next test shows 0 being refused.
  auto [l, o] = parse({"watch"}, &cli::bound_options<commands::watch::Options>, {"watch", "k/r", "--on-timeout", "cancel", "--interval", "1"});
  EXPECT_EQ(*o, (commands::watch::Options{.kernel_ref = "k/r", .interval = 1, .on_timeout = "cancel"}));
  // The choices are case-sensitive: "cancel" was accepted just above, "Cancel" is not.
  expect_usage_error({"watch", "--on-timeout", "Cancel"}, "'--on-timeout'");
  expect_usage_error({"watch", "--interval", "1.5"}, "'--interval'");
  expect_usage_error({"watch", "a", "b"}, "unexpected extra argument (b)");
}

TEST_F(Parse, EveryIntervalBelowOneIsAUsageError) {
  // The four commands that take --interval share the lower bound, and it is enforced while
  // parsing, before any of them could start to poll.
  for (const char* cmd : {"watch", "run", "execute", "ui"}) {
    for (const char* value : {"0", "-5"}) {
      expect_usage_error({cmd, "--interval", value}, "Invalid value for '--interval'");
    }
  }
}

TEST_F(Parse, LogsOptions) {
  testing_support::TempDir dir;
  // The file doesn't exist yet, which --output accepts; an existing folder is refused further
  // down.
  std::string fresh = (dir / "new.log").string();
  auto [l, o] = parse({"logs"}, &cli::bound_options<commands::logs::Options>, {"logs", "-f", "--output", fresh, "--tail", "0"});
  EXPECT_EQ(*o, (commands::logs::Options{.follow = true, .tail = 0, .output_file = fresh}));  // ranges are the command's
  expect_usage_error({"logs", "--output", dir.path().string()}, "'--output'");
  expect_usage_error({"logs", "--since", "x"}, "'--since'");
}

TEST_F(Parse, PullListsAndTheRetiredFlag) {
  auto [l, o] = parse({"pull"}, &cli::bound_options<commands::pull::Options>, {"pull", "--only", "a*", "--exclude", "*.pt", "--only", "b"});
  // A repeated option adds to its list in the order typed, even with another option in between. A
  // list that was never given is empty, not absent.
  EXPECT_EQ(o->only, (std::vector<std::string>{"a*", "b"}));
  EXPECT_EQ(o->exclude, std::vector<std::string>{"*.pt"});
  auto [bare, b] = parse({"pull"}, &cli::bound_options<commands::pull::Options>, {"pull"});
  EXPECT_TRUE(b->only.empty() && b->exclude.empty());
  auto [legacy, g] = parse({"pull"}, &cli::bound_options<commands::pull::Options>, {"pull", "--notebook"});
  // The old spelling fills a field of its own and leaves pull_nb false, so code that acts on the
  // request has to look at both fields.
  EXPECT_FALSE(g->pull_nb);
  EXPECT_TRUE(g->pull_nb_legacy);
  EXPECT_NE(legacy.err.find("use --pull-notebook instead"), std::string::npos) << legacy.err;
}

TEST_F(Parse, DeprecatedRunWarnsThenRuns) {
  auto [l, o] = parse({"run"}, &cli::bound_options<commands::run::Options>, {"run", "--gpu"});
  // Deprecated doesn't mean refused: the options still reach the command, and the warning goes to
  // standard error.
  ASSERT_TRUE(o);
  EXPECT_EQ(o->gpu, true);
  EXPECT_NE(l.err.find("use 'tovrin execute' instead"), std::string::npos) << l.err;
  expect_usage_error({"run", "nb.ipynb"}, "unexpected extra argument");
}

TEST_F(Parse, ExecuteDefaultsAndSpellings) {
  namespace ex = commands::execute;
  auto [l, o] = parse({"execute"}, &cli::bound_options<ex::Options>, {"execute"});
  // The parser's defaults and those of the struct are written down separately, and this holds them
  // together: changing one without the other fails here.
  EXPECT_EQ(*o, ex::Options{});
  EXPECT_EQ(l.err, "");
  auto [g, gpu] = parse({"execute"}, &cli::bound_options<ex::Options>, {"execute", "--no-gpu"});
  EXPECT_EQ(gpu->gpu, false);
  auto [s, save] = parse({"execute"}, &cli::bound_options<ex::Options>, {"execute", "missing.ipynb", "--save-to", "out", "--output-dir", "res"});
  EXPECT_EQ(save->notebook, "missing.ipynb");  // not checked while parsing
  // --save-to and --output-dir land in two fields even though one replaces the other, so when both
  // are typed neither value is lost in parsing.
  EXPECT_EQ(save->save_to, "out");
  EXPECT_EQ(save->output_dir, "res");
  EXPECT_NE(s.err.find("use --output-dir instead"), std::string::npos) << s.err;
  // The timeout is a bare number; a unit suffix such as "h" is refused.
  expect_usage_error({"execute", "--timeout", "1h"}, "'--timeout'");
  expect_usage_error({"execute", "--on-timeout", "Cancel"}, "'--on-timeout'");
}

TEST_F(Parse, ConvertNeedsAnExistingScript) {
  expect_usage_error({"convert"}, "Missing argument 'SCRIPT'");
  // convert checks during parsing that its script exists, whereas execute lets a missing notebook
  // through to the command.
  expect_usage_error({"convert", "/nonexistent/train.py"}, "'SCRIPT'");
}

TEST_F(Parse, RuntimeAdd) {
  auto [l, o] = parse({"runtime", "add"}, &cli::bound_options<commands::runtime::add::Options>, {"runtime", "add", "fast", "--gpu", "--tpu", "--no-internet"});
  // --gpu and --tpu are accepted together; the parser doesn't treat them as exclusive.
  EXPECT_EQ(*o, (commands::runtime::add::Options{.name = "fast", .gpu = true, .tpu = true, .no_internet = true}));
  expect_usage_error({"runtime", "use"}, "Missing argument 'NAME'");
}

TEST_F(Parse, NotebooksAndItsRetiredSpelling) {
  namespace nb = commands::notebooks;
  auto [l, o] = parse({"notebooks"}, &cli::bound_options<nb::Options>, {"notebooks"});
  // The defaults are written out here, so a changed one shows up by name; the limit of 20 is the
  // page size a bare listing asks Kaggle for.
  EXPECT_EQ(*o, (nb::Options{.search = "", .show_all = false, .limit = 20, .with_status = false}));
  // The options typed after `list` are caught by the callback set on `notebooks`, so the old name
  // leads to the same command and its short option means the same as --search.
  auto [s, short_form] = parse({"notebooks"}, &cli::bound_options<nb::Options>, {"list", "-s", "mnist"});
  auto [t, long_form] = parse({"notebooks"}, &cli::bound_options<nb::Options>, {"notebooks", "--search", "mnist"});
  EXPECT_EQ(*short_form, *long_form);
}

TEST_F(Parse, DatasetRefusals) {
  testing_support::TempDir dir;
  dir.write("file.csv", "a,b\n");
  std::filesystem::create_directory(dir / "data");
  expect_usage_error({"dataset", "search"}, "Missing argument 'QUERY'");
  expect_usage_error({"dataset", "search", "q", "--limit", "five"}, "'--limit'");
  // The upload path must be an existing folder: a missing path and a plain file are both refused.
  expect_usage_error({"dataset", "upload", (dir / "missing").string()}, "'PATH'");
  expect_usage_error({"dataset", "upload", (dir / "file.csv").string()}, "'PATH'");
  expect_usage_error({"dataset", "upload", (dir / "data").string(), "--message"}, "'--message' requires an argument");
  // The detour through ".." still names an existing folder, so it passes the check, while any
  // resolving step would visibly shorten it.
  std::string typed = (dir / "data" / ".." / "data").string();
  auto [l, o] = parse({"dataset", "upload"}, &cli::bound_options<commands::dataset::upload::Options>, {"dataset", "upload", typed});
  EXPECT_EQ(o->path, typed);  // as typed, not resolved
}

TEST_F(Parse, PathsSetTakesAnyKey) {
  // An unknown key is the command's to refuse, with status 1, and the tilde also arrives
  // unexpanded.
  auto [l, o] = parse({"paths", "set"}, &cli::bound_options<commands::paths::set::Options>, {"paths", "set", "colour", "~/x"});
  EXPECT_EQ(*o, (commands::paths::set::Options{.key = "colour", .path = "~/x"}));
}

TEST_F(Parse, AuthSessionTtl) {
  // Zero and negative numbers get through, so the parser sets no range of its own. The last two
  // values are the ends of the signed 64-bit range, and the refusals below start one step past the
  // upper end.
  for (const char* days : {"14", "0", "-3", "99999999999", "9223372036854775807", "-9223372036854775808"}) {
    auto [l, o] = parse({"auth"}, &cli::bound_options<commands::auth::Options>, {"auth", "--session-ttl", days});
    EXPECT_EQ(o->session_ttl, std::stoll(days));
  }
  expect_usage_error({"auth", "--session-ttl", "x"}, "'--session-ttl'");
  // Beyond 64 bits: refused, naming the bound, never held to it.
  expect_usage_error({"auth", "--session-ttl", "9223372036854775808"},
                     "'9223372036854775808' is out of range: the largest integer is 9223372036854775807.");
  // Underscores between digits are read as part of the number, so the complaint is about its size
  // and not its form.
  expect_usage_error({"auth", "--session-ttl", "-99_999_999_999_999_999_999"},
                     "the smallest integer is -9223372036854775808.");
}

// Every --dir reaches its command as `folder`, so the shell can supply its current project;
// only init's has no default. Returns the commands that have one.
std::vector<std::string> check_dirs(const cli::Command& cmd, const std::string& path = "") {
  std::vector<std::string> found;
  for (const auto& sub : cmd.commands) {
    std::string name = path.empty() ? sub.name : path + " " + sub.name;
    // Descends before looking at the command itself, so a group without --dir still has its
    // subcommands checked. The result therefore lists children ahead of their parent.
    auto below = check_dirs(sub, name);
    found.insert(found.end(), below.begin(), below.end());
    const cli::Param* dir = sub.param_for_option("--dir");
    if (!dir) continue;
    found.push_back(name);
    EXPECT_EQ(dir->name, "folder") << name;
    // Goes by the last name alone, so a command called init inside a group would be held to the
    // same exception.
    if (sub.name == "init") {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(dir->default_value));
    } else {
      EXPECT_EQ(dir->default_value, cli::Value{std::string(".")}) << name;
    }
  }
  return found;
}

// Every value a command receives lands in its Options: an unbound parameter would be parsed
// and then silently ignored.
void check_bound(const cli::Command& cmd) {
  for (const auto& sub : cmd.commands) {
    check_bound(sub);
    // A group has its subcommands checked by the call above, but its own parameters are left out.
    if (sub.is_group) continue;
    for (const auto& p : sub.params) {
      // A parameter that isn't exposed is never handed to the command, so it needs no place in the
      // Options.
      if (p.expose) {
        EXPECT_TRUE(p.binding.store) << sub.name << " " << p.name;
      }
    }
  }
}

TEST_F(Parse, TreeWideConventions) {
  ui::Capture cap;
  auto with_dir = check_dirs(commands::build_root());
  // Order and extra names don't matter here: a new command may gain a --dir freely, but these six
  // must keep theirs.
  EXPECT_THAT(with_dir, testing::IsSupersetOf({"init", "push", "execute", "watch", "runtime show", "dataset attach"}));
  check_bound(commands::build_root());
}

TEST_F(Parse, ShellProjectIsTheDefaultOfEveryDir) {
  ui::Capture cap;
  std::vector<commands_test::Call> calls;
  cli::Command tree = commands::build_root();
  // Must come before the invocations, so that each one adds to `calls` and leaves the real command
  // alone.
  commands_test::record_commands(tree, calls);
  // The map nests the way the commands do: a value for `runtime show` sits under runtime, then
  // show, then the parameter name `folder`, not the option name --dir. opts only points to it, so
  // it has to outlive the calls.
  base::Json defaults = {{"push", {{"folder", "/proj"}}}, {"runtime", {{"show", {{"folder", "/proj"}}}}}};
  cli::RunOptions opts{.prog_name = "tovrin", .width = 78, .default_map = &defaults};
  EXPECT_EQ(cli::invoke(tree, {"push"}, opts), 0);
  EXPECT_EQ(cli::invoke(tree, {"push", "--dir", "typed"}, opts), 0);
  EXPECT_EQ(cli::invoke(tree, {"runtime", "show"}, opts), 0);
  // Stops the test here if a call is missing, as the indexes below would run past the end.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args.get<std::string>("folder"), "/proj");
  // The source shows that the value came from the map and displaced the "." default. In the second
  // call a typed --dir outranks the map.
  EXPECT_EQ(calls[0].args.source("folder"), cli::Source::DefaultMap);
  EXPECT_EQ(calls[1].args.get<std::string>("folder"), "typed");
  EXPECT_EQ(calls[2].args.get<std::string>("folder"), "/proj");
}

}  // namespace

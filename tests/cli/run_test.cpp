// How a line runs: groups, eager root options, help, hooks, outside defaults, endings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/exit.h"
#include "cli/errors.h"
#include "cli/group.h"
#include "harness.h"
#include "sample_tree.h"
#include "state/identity.h"
#include "support/env_guard.h"

namespace {

using cli::Source;
using cli_test::Outcome;
using cli_test::Recorder;
using cli_test::run_main;

// Runs command lines through the framework against the sample tree and compares the exit status,
// both output streams and what the callbacks recorded. A typical test builds its own Recorder and
// tree, then passes a line to run_main; the tree's callbacks write into that Recorder by
// reference, so it has to outlive the runs. Several tests replace callbacks or hooks on the tree
// first, and the change stays for later lines in the same test. The entry tests call cli::invoke,
// cli::ending_status and cli::walk directly, to tell apart what is thrown, what becomes a status
// and what a resilient walk leaves alone.
TEST(RunRoot, EagerOptionsActBeforeTheCommandIsResolved) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);

  // The sample tree has no command "nonsense", so status 0 shows that -V ended the run before the
  // name was looked up. The empty record shows that the root's callback did not run either.
  Outcome v = run_main(root, {"-V", "nonsense"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "tovrin, version " + std::string(state::identity::VERSION) + "\n");
  EXPECT_TRUE(rec.calls.empty());

  // This line leaves two records, the root's and that of `logs`, so last() below is the command's
  // own.
  Outcome j = run_main(root, {"--json", "logs"});
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_TRUE(rec.json);
  EXPECT_FALSE(rec.last().args.has("json_mode"));  // not passed to any callback
  // --json takes effect even when the command name is then refused.
  Recorder rec2;
  // A second recorder is needed because the first one's json flag is already true and nothing
  // resets it.
  cli::Command root2 = cli_test::sample_tree(rec2);
  EXPECT_EQ(run_main(root2, {"--json", "pus"}).status, 2);
  EXPECT_TRUE(rec2.json);
}

TEST(RunRoot, RootCallbackKnowsWhetherACommandFollows) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // The sample tree sets invoke_without_command, so a line that names no command still runs the
  // root's callback, once, with an empty `invoked`.
  ASSERT_EQ(run_main(root, {"--json"}).status, 0);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].path, "tovrin");
  EXPECT_EQ(rec.calls[0].invoked, std::nullopt);

  // Dropping the earlier record makes the indexes below start again at the root's call for this
  // line.
  rec.calls.clear();
  ASSERT_EQ(run_main(root, {"push"}).status, 0);
  ASSERT_EQ(rec.calls.size(), 2u);  // the root's callback runs first, told what follows
  EXPECT_EQ(rec.calls[0].invoked, "push");
  EXPECT_EQ(rec.calls[1].path, "tovrin push");
}

TEST(RunRoot, HelpFallbackOfTheRootCallbackIsTheHelpPageOnStderr) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // This replaces the recording callback, so the root leaves no records in this test. The json
  // flag is still set, because the eager option writes it without going through the callback.
  root.callback = [](cli::Context& ctx) -> int {
    // Without this early return `push` on the last line of the test would end in the help page
    // too, instead of running with status 0.
    if (ctx.invoked_subcommand()) return 0;
    throw cli::NoArgsIsHelp(ctx);
  };
  Outcome bare = run_main(root, {"--json"});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_TRUE(rec.json);
  Outcome help = run_main(root, {"--help"});
  EXPECT_EQ(help.status, 0);
  // The pages must match byte for byte; the two runs differ in stream and status alone: 2 on
  // stderr for the bare line, 0 on stdout for --help.
  EXPECT_EQ(bare.err, help.out);
  EXPECT_EQ(run_main(root, {"push"}).status, 0);
}

TEST(RunRoot, HelpFallbackOnStderrIsColouredOnlyWhereStderrMayBe) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // The escape codes sit in the help text itself, in a kept paragraph, so the page has colour to
  // show or to strip whatever else the framework styles.
  root.help = {cli::para("Run notebooks."), cli::kept({"\x1b[1mtovrin\x1b[0m banner"})};
  root.callback = [](cli::Context& ctx) -> int {
    if (ctx.invoked_subcommand()) return 0;
    throw cli::NoArgsIsHelp(ctx);
  };
  struct Row {
    const char* name;
    std::optional<std::string> force_color;
    bool coloured;
  };
  for (const Row& row : std::vector<Row>{{"not a terminal", std::nullopt, false}, {"forced", "1", true}}) {
    // The guard lives for one row, and both variables are put into a known state each time round.
    testing_support::EnvGuard env;
    // NO_COLOR is removed for both rows: a value inherited from the developer's shell could switch
    // colour off and fail the forced row.
    env.unset("NO_COLOR");
    if (row.force_color) env.set("FORCE_COLOR", *row.force_color);
    else env.unset("FORCE_COLOR");
    Outcome bare = run_main(root, {"--json"});
    EXPECT_EQ(bare.status, 2) << row.name;
    EXPECT_NE(bare.err.find("tovrin"), std::string::npos) << row.name;
    // Compares two booleans: an escape byte was found, and one was expected. The check above it
    // makes sure the text itself is printed in either case.
    EXPECT_EQ(bare.err.find('\x1b') != std::string::npos, row.coloured) << row.name << ": " << bare.err;
  }
}

TEST(RunRoot, UsageErrorLayoutNamesTheHelpOption) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // "1.5" is a number, but --interval is declared as an integer, so it is refused and not cut down
  // to 1.
  Outcome o = run_main(root, {"watch", "--interval", "1.5"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "Usage: tovrin watch [OPTIONS]\n"
            "Try 'tovrin watch -h' for help.\n"
            "\n"
            "Error: Invalid value for '--interval': '1.5' is not a valid integer.\n");
  // For a nested command both the usage line and the hint carry the full path, `tovrin dataset
  // search`, not just the last name.
  Outcome sub = run_main(root, {"dataset", "search"});
  EXPECT_EQ(sub.err,
            "Usage: tovrin dataset search [OPTIONS] QUERY\n"
            "Try 'tovrin dataset search -h' for help.\n"
            "\n"
            "Error: Missing argument 'QUERY'.\n");
  // No command was resolved here, so the usage and the hint fall back to the root's own.
  Outcome top = run_main(root, {"lst"});
  EXPECT_EQ(top.err,
            "Usage: tovrin [OPTIONS] COMMAND [ARGS]...\n"
            "Try 'tovrin -h' for help.\n"
            "\n"
            "Error: No such command 'lst'.\n");
}

TEST(RunGroups, GroupWithoutCommandShowsHelpOnStderr) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // Unlike the root, `dataset` has neither a callback nor invoke_without_command, so naming it
  // alone cannot run anything and ends with status 2.
  Outcome o = run_main(root, {"dataset"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // "begins with" and anything else is npos.
  EXPECT_EQ(o.err.rfind("Usage: tovrin dataset [OPTIONS] COMMAND [ARGS]...\n", 0), 0u) << o.err;
  // The tree adds search, upload and attach in that order; finding attach directly under the
  // heading shows that the listing is sorted by name.
  EXPECT_NE(o.err.find("Commands:\n  attach"), std::string::npos) << o.err;
  // Identical to what -h prints on stdout.
  Outcome h = run_main(root, {"dataset", "-h"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, o.err);
}

TEST(RunGroups, HelpIsEagerAndInheritedByEveryCommand) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // The last two lines would be refused without the help option: QUERY is missing, and "x" is no
  // integer. Help has to win over both, even when it comes after the bad value.
  for (auto args : std::vector<std::vector<std::string>>{{"push", "-h"},
                                                         {"push", "--help"},
                                                         {"dataset", "search", "--help"},  // before the missing QUERY
                                                         {"watch", "--interval", "x", "-h"}}) {
    Outcome o = run_main(root, args);
    EXPECT_EQ(o.status, 0) << args[0] << o.err;
    EXPECT_EQ(o.out.rfind("Usage: tovrin ", 0), 0u);
    EXPECT_EQ(o.err, "");
  }
  // Each of the four lines may record the root's callback once before the command's help ends it,
  // which gives the limit of 4. The loop below rules out records from the commands themselves.
  EXPECT_TRUE(rec.calls.size() <= 4u);  // only the root's callback ran
  for (const auto& c : rec.calls) EXPECT_EQ(c.path, "tovrin");
}

TEST(RunDeprecation, NotesGoToStderrBeforeTheCallback) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // The text after "is deprecated;" is the one given to mark_deprecated in the sample tree. The
  // exact comparison also shows that the note appears once.
  Outcome r = run_main(root, {"run"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "DeprecationWarning: The command 'run' is deprecated; use 'tovrin execute' instead.\n");
  Outcome p = run_main(root, {"pull", "--notebook"});
  EXPECT_EQ(p.err, "DeprecationWarning: The option '--notebook' is deprecated; use --pull-notebook instead.\n");
  // The old and the new flag are stored under separate names. Typing the old one sets its own
  // value and leaves the new one false, so a command must look at both.
  EXPECT_TRUE(rec.last().args.get<bool>("pull_nb_legacy"));
  EXPECT_FALSE(rec.last().args.get<bool>("pull_nb"));
  EXPECT_EQ(run_main(root, {"pull"}).err, "");  // not given: no warning
}

TEST(RunDefaults, OutsideDefaultsAreKeyedByTheTypedPath) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // The map nests like the command path: dataset, then attach, then the parameter. The innermost
  // key is the parameter's stored name, `folder`, not its `--dir` spelling.
  base::Json dm = {{"dataset", {{"attach", {{"folder", "/proj"}}}}}, {"push", {{"folder", "/proj"}}}};
  cli::RunOptions opts;
  // The options hold a pointer, so the map has to stay alive for as long as runs use it.
  opts.default_map = &dm;

  ASSERT_EQ(run_main(root, {"dataset", "attach", "o/s"}, opts).status, 0);
  EXPECT_EQ(rec.last().args.get<std::string>("folder"), "/proj");
  EXPECT_EQ(rec.last().args.source("folder"), Source::DefaultMap);

  ASSERT_EQ(run_main(root, {"push", "--dir", "typed"}, opts).status, 0);
  EXPECT_EQ(rec.last().args.get<std::string>("folder"), "typed");  // the line wins
  EXPECT_EQ(rec.last().args.source("folder"), Source::CommandLine);

  // `logs` has a `folder` parameter too, yet the entry under `push` does not leak into it, because
  // the lookup goes by command.
  ASSERT_EQ(run_main(root, {"logs"}, opts).status, 0);  // no entry: the declared default
  EXPECT_EQ(rec.last().args.get<std::string>("folder"), ".");
  EXPECT_EQ(rec.last().args.source("folder"), Source::Default);

  // Values from outside are read like typed ones.
  base::Json bad = {{"watch", {{"interval", "soon"}}}};
  // "soon" cannot be read as an integer, so the value from the map is refused with status 2, just
  // as if it had been typed.
  opts.default_map = &bad;
  EXPECT_EQ(run_main(root, {"watch"}, opts).status, 2);
  // The JSON value here is a number and not a string; it is accepted for an integer option and
  // arrives as 5.
  base::Json good = {{"watch", {{"interval", 5}}}};
  opts.default_map = &good;
  ASSERT_EQ(run_main(root, {"watch"}, opts).status, 0);
  EXPECT_EQ(rec.last().args.get<long long>("interval"), 5);
}

// The root's hooks, as the program's own tree sets them: a retired name with a notice, and a
// near-miss refusal before anything runs.
cli::Command aliased_root(Recorder& rec) {
  cli::Command root = cli_test::sample_tree(rec);
  // This hook turns a typed name into a command. It is also used by the resilient walk, so it must
  // be able to run without printing.
  root.hooks.get_command = [](const cli::Context& ctx, std::string_view name) -> const cli::Command* {
    // The ordinary lookup goes first, so a real command called `list` would win over the retired
    // name.
    if (const cli::Command* c = cli::default_get_command(ctx, name)) return c;
    // A null result means that the name is unknown, and the usual refusal follows.
    if (name != "list") return nullptr;
    // Without the resilient check a walk over a half-typed line would print the notice; the walk
    // test expects an empty stderr.
    if (!ctx.resilient()) ctx.err() << "notice: 'list' is now 'notebooks'\n";
    // The result points at the tree's own `notebooks` command, not a renamed copy. The typed name
    // has to come from the context, which is why paths still say `tovrin list`.
    return ctx.command().child("notebooks");
  };
  // Resolving happens before the root's callback runs, so throwing here stops the line before any
  // callback has acted.
  root.hooks.resolve_command = [](const cli::Context& ctx, const std::vector<std::string>& args) {
    if (!ctx.resilient() && !args.empty() && args[0] == "pus") {
      throw cli::UsageError("No such command 'pus'.  Did you mean 'push'?");
    }
    // Every other line, including one with no words at all, takes the ordinary route. The
    // emptiness test above protects the access to args[0].
    return cli::default_resolve_command(ctx, args);
  };
  return root;
}

TEST(RunHooks, RetiredNameRunsUnderTheTypedName) {
  Recorder rec;
  cli::Command root = aliased_root(rec);
  // Both names have an entry with a different limit, so the result shows which one was looked up:
  // 7 for the typed `list`, 99 for `notebooks`.
  base::Json dm = {{"list", {{"limit", 7}}}, {"notebooks", {{"limit", 99}}}};
  cli::RunOptions opts;
  opts.default_map = &dm;
  Outcome o = run_main(root, {"--json", "list", "-s", "x"}, opts);
  ASSERT_EQ(o.status, 0) << o.err;
  // Full equality also proves that the notice is printed once, however often the name is looked up
  // while the line runs.
  EXPECT_EQ(o.err, "notice: 'list' is now 'notebooks'\n");
  EXPECT_EQ(rec.last().path, "tovrin list");
  EXPECT_EQ(rec.last().args.get<long long>("limit"), 7);

  Outcome h = run_main(root, {"list", "--help"});
  EXPECT_EQ(h.err, "notice: 'list' is now 'notebooks'\n");
  EXPECT_EQ(h.out.rfind("Usage: tovrin list [OPTIONS]\n", 0), 0u) << h.out;
}

TEST(RunHooks, NearMissFailsBeforeTheRootCallback) {
  Recorder rec;
  cli::Command root = aliased_root(rec);
  Outcome o = run_main(root, {"pus"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(rec.calls.empty());
  // The hook threw its error with a message alone; the usage line and the hint were added by the
  // framework, from the root's context.
  EXPECT_EQ(o.err,
            "Usage: tovrin [OPTIONS] COMMAND [ARGS]...\n"
            "Try 'tovrin -h' for help.\n"
            "\n"
            "Error: No such command 'pus'.  Did you mean 'push'?\n");
}

TEST(RunEntries, NonExitingEntryReturnsAndPropagates) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  std::ostringstream out, err;
  // With both streams given, the test can see that help is written while a usage error is left for
  // the caller to print.
  cli::RunOptions opts{.prog_name = "tovrin", .out = &out, .err = &err, .width = 78};
  EXPECT_EQ(cli::invoke(root, {"push", "-h"}, opts), 0);
  // `push` declares no arguments, so "x" is one too many. This entry lets the UsageError out,
  // where run_main would turn it into status 2.
  EXPECT_THROW(cli::invoke(root, {"push", "x"}, opts), cli::UsageError);
  EXPECT_EQ(err.str(), "");  // nothing printed: the caller reports

  // The pointer leads into `root` itself, so each callback assigned below changes the tree that
  // the next invoke runs.
  cli::Command* push = cli::find(root, {"push"});
  push->callback = [](cli::Context&) { return 3; };
  // A callback's return value comes back unchanged as the result of invoke.
  EXPECT_EQ(cli::invoke(root, {"push"}, opts), 3);
  push->callback = [](cli::Context&) -> int { throw base::ProcessExit(300); };
  EXPECT_THROW(cli::invoke(root, {"push"}, opts), base::ProcessExit);
  push->callback = [](cli::Context&) -> int { throw base::Abort::interrupt(); };
  // A try block is used instead of EXPECT_THROW because the cause has to be read from the
  // exception. ADD_FAILURE is reached only if nothing was thrown.
  try {
    cli::invoke(root, {"push"}, opts);
    ADD_FAILURE() << "no abort";
  } catch (const base::Abort& a) {
    EXPECT_EQ(a.cause(), base::Abort::Cause::Interrupt);
  }
}

TEST(RunEntries, EndingsBecomeStatuses) {
  struct Row {
    const char* name;
    std::function<void()> end;
    int one_shot;
    // Differs from the one-shot status only in the rows that end in an interrupt, where the shell
    // gets 130 instead of 1.
    int shell;
    std::string printed;  // the same in both modes unless the shell is silent
  };
  // Each row throws instead of returning an object, since ending_status works on an exception
  // pointer. Status 300 is expected back whole: it is not narrowed to the eight bits a POSIX
  // parent process gets to see.
  std::vector<Row> rows = {
      {"exit_nothing", [] { throw base::ProcessExit(); }, 0, 0, ""},
      {"exit_status", [] { throw base::ProcessExit(300); }, 300, 300, ""},
      {"exit_message", [] { throw base::ProcessExit(std::string("❌  failed")); }, 1, 1, "❌  failed\n"},
      {"abort", [] { throw base::Abort(); }, 1, 1, "Aborted.\n"},
      {"abort_eof", [] { throw base::Abort(base::Abort::Cause::EndOfInput); }, 1, 1, "Aborted.\n"},
      {"abort_interrupt", [] { throw base::Abort(base::Abort::Cause::Interrupt); }, 1, 130, "Aborted.\n"},
      {"bare_interrupt", [] { throw base::Abort::interrupt(); }, 1, 130, "Aborted.\n"},
      // A question the terminal got no answer to: Ctrl-C there is an interrupt like any other.
      {"prompt_eof", [] { throw base::Abort(); }, 1, 1, "Aborted.\n"},
      {"prompt_interrupt", [] { throw base::Abort(base::Abort::Cause::Interrupt); }, 1, 130, "Aborted.\n"},
      {"usage", [] { throw cli::UsageError("bad"); }, 2, 2, "Error: bad\n"},
  };
  for (const auto& row : rows) {
    for (cli::Mode mode : {cli::Mode::OneShot, cli::Mode::Shell}) {
      // A new stream for each mode keeps the text printed for one-shot from being counted in the
      // shell's result.
      std::ostringstream err;
      std::optional<int> status;
      try {
        row.end();
      } catch (...) {
        // The rows throw unrelated types, so the handler catches everything.
        // std::current_exception has to be called inside the handler, while the exception is still
        // being handled.
        status = cli::ending_status(std::current_exception(), err, mode);
      }
      bool shell = mode == cli::Mode::Shell;
      // An empty optional never equals a number, so an ending that was not recognised fails here
      // too.
      EXPECT_EQ(status, shell ? row.shell : row.one_shot) << row.name;
      // An interrupt prints nothing in shell mode, while the same exception prints "Aborted." in
      // one-shot mode.
      bool silent = shell && row.shell == 130;
      EXPECT_EQ(err.str(), silent ? "" : row.printed) << row.name;
    }
  }
  std::ostringstream err;
  auto other = std::make_exception_ptr(std::runtime_error("x"));
  // An empty status says that this exception is not one of the framework's endings. Nothing is
  // printed for it, so the caller can still report it in its own way.
  EXPECT_EQ(cli::ending_status(other, err, cli::Mode::OneShot), std::nullopt);
  EXPECT_EQ(err.str(), "");
}

TEST(RunEntries, StandaloneEntryLeavesOtherFailuresToTheCaller) {
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli::find(root, {"push"})->callback = [](cli::Context&) -> int { throw std::runtime_error("kaggle said no"); };
  // run_main turns the framework's own endings into statuses, but a plain runtime_error passes
  // through it.
  EXPECT_THROW(run_main(root, {"push"}), std::runtime_error);
  cli::find(root, {"push"})->callback = [](cli::Context&) -> int { throw base::Abort::interrupt(); };
  // The same interrupt that invoke lets out as an exception becomes status 1 with one line on
  // stderr here.
  Outcome o = run_main(root, {"push"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Aborted.\n");
  // Ctrl-C at a command's own question keeps its cause through the framework.
  cli::find(root, {"push"})->callback = [](cli::Context&) -> int {
    throw base::Abort(base::Abort::Cause::Interrupt);
  };
  cli::RunOptions opts{.prog_name = "tovrin", .width = 78};
  try {
    cli::invoke(root, {"push"}, opts);
    ADD_FAILURE() << "no abort";
  } catch (const base::Abort& a) {
    EXPECT_EQ(a.cause(), base::Abort::Cause::Interrupt);
  }
  // A command's own refusal as a usage error carries that command's usage.
  cli::find(root, {"logs"})->callback = [](cli::Context&) -> int { throw cli::UsageError("--tail must be 1 or more."); };
  // --tail has no lower bound in the sample tree, so "0" is parsed without complaint and the
  // refusal comes from the callback. The error was thrown without a context, yet the usage shown
  // is that of `logs`.
  Outcome u = run_main(root, {"logs", "--tail", "0"});
  EXPECT_EQ(u.status, 2);
  EXPECT_EQ(u.err.rfind("Usage: tovrin logs [OPTIONS] [KERNEL_REF]\n", 0), 0u) << u.err;
}

TEST(RunConfirmation, AsksUnlessGivenAndDefaultsToNo) {
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    bool present;
    // The replies are handed out in order, and an empty optional stands for end of input.
    std::deque<std::optional<std::string>> answers;
    int status;
    bool ran;
  };
  std::vector<Row> rows = {
      {"yes_flag_skips_question", {"paths", "reset", "--yes"}, false, {}, 0, true},
      {"answered_yes", {"paths", "reset"}, true, {"y"}, 0, true},
      {"empty_answer_is_no", {"paths", "reset"}, true, {""}, 1, false},
      {"answered_no", {"paths", "reset"}, true, {"n"}, 1, false},
      {"end_of_input_aborts", {"paths", "reset"}, true, {std::nullopt}, 1, false},
  };
  for (const auto& row : rows) {
    Recorder rec;
    cli::Command root = cli_test::sample_tree(rec);
    cli_test::ScriptedAsker asker;
    asker.present = row.present;
    asker.answers = row.answers;
    cli::RunOptions opts;
    opts.asker = &asker;
    Outcome o = run_main(root, row.argv, opts);
    EXPECT_EQ(o.status, row.status) << row.name;
    // Two records mean that the root's callback and the command's own both ran. After a refused
    // question the command's record is missing.
    EXPECT_EQ(rec.calls.size() == 2, row.ran) << row.name;
    // Rows hold one answer for each question expected, so --yes with no answers must ask nothing
    // and the others must ask exactly once.
    EXPECT_EQ(asker.asked.size(), row.answers.size()) << row.name;
    // A typed no, an empty answer and end of input all end the same way, with status 1 and the
    // same line.
    if (row.status == 1) {
      EXPECT_EQ(o.err, "Aborted.\n") << row.name;
    }
  }
  // Nobody to answer: the question is handed back, nothing is read.
  Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli_test::ScriptedAsker asker;
  asker.present = false;
  cli::RunOptions opts;
  opts.asker = &asker;
  try {
    // The asker's exception is not one of the framework's endings, so it passes through run_main
    // to the handler below.
    run_main(root, {"paths", "reset"}, opts);
    ADD_FAILURE() << "no NeedsAnswer";
  } catch (const cli_test::ScriptedAsker::Unanswerable& u) {
    EXPECT_EQ(u.question, "Reset ALL paths to defaults?");
    EXPECT_EQ(u.reason, "NEEDS_CONFIRMATION");
  }
  EXPECT_TRUE(asker.asked.empty());
}

TEST(RunWalk, ResilientWalkNeverFailsOrPrints) {
  Recorder rec;
  cli::Command root = aliased_root(rec);
  cli::RunOptions opts{.prog_name = "tovrin", .width = 78};
  std::ostringstream err;
  opts.err = &err;

  // The path leaves out the root and its options: --json is skipped, and only the names of the
  // commands that were reached are kept.
  cli::Walk w = cli::walk(root, {"--json", "dataset", "attach", "o/s", "--dir"}, opts);
  ASSERT_NE(w.leaf, nullptr);
  EXPECT_EQ(w.leaf->name, "attach");
  EXPECT_EQ(w.path, (std::vector<std::string>{"dataset", "attach"}));
  EXPECT_EQ(w.values.get<std::string>("dataset_ref"), "o/s");
  EXPECT_EQ(w.values.get<std::string>("folder"), ".");  // "--dir" waits for its value

  // In a normal run these lines would refuse a name, an option or a value, print the version or
  // ask a question. The walk has to do none of that and still return a leaf.
  for (auto args : std::vector<std::vector<std::string>>{
           {"pus"}, {"list", "--bogus"}, {"watch", "--interval", "x"}, {"dataset", "nope"}, {"-V"}, {"paths", "reset"}}) {
    cli::Walk any = cli::walk(root, args, opts);
    EXPECT_NE(any.leaf, nullptr);
  }
  // The leaf is the tree's command, so its name is `notebooks` even though `list` was typed; a run
  // reports the typed name instead.
  EXPECT_EQ(cli::walk(root, {"list", "-s"}, opts).leaf->name, "notebooks");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(rec.calls.empty());
  // The first line contained --json, so this shows that a walk does not run the eager handler
  // either.
  EXPECT_FALSE(rec.json);
}


TEST(RunStubs, AStubIsDeclaredOnlyWhenALineReachesIt) {
  using namespace cli;
  // The counters go up inside the declaring functions, so they count how often each body is built.
  int declared_lazy = 0;
  int declared_other = 0;
  Recorder rec;
  // The same head goes to the stub and to the full command, so the listing and the declared
  // command share one name and summary.
  constexpr Head lazy{.name = "lazy", .summary = "Declared when reached."};
  constexpr Head other{.name = "other", .summary = "Another.", .deprecated = "gone soon"};
  Command root = group("tovrin", {para("Root.")})
                     .add(stub(lazy,
                               [&] {
                                 ++declared_lazy;
                                 return command(lazy, {para("More words.")})
                                     .param(flag({"--fast"}, "fast").describe("Go fast"))
                                     .run(rec.record());
                               }))
                     .add(stub(other, [&] {
                       ++declared_other;
                       return command(other).run(rec.record());
                     }));
  root.help_names = {"-h", "--help"};

  Outcome listing = run_main(root, {"--help"});
  EXPECT_NE(listing.out.find("  lazy   Declared when reached."), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find("  other  Another. (DEPRECATED: gone soon)"), std::string::npos) << listing.out;
  EXPECT_EQ(run_main(root, {"nope"}).status, 2);
  EXPECT_EQ(declared_lazy + declared_other, 0) << "listing and refusing need only the heads";

  Outcome help = run_main(root, {"lazy", "--help"});
  EXPECT_NE(help.out.find("  Declared when reached.\n\n  More words.\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--fast      Go fast"), std::string::npos) << help.out;
  Outcome ran = run_main(root, {"lazy", "--fast"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.last().args.get<bool>("fast"), true);
  // One declaration for the help line and one for the run make 2, so the body is built again for
  // each line that reaches the stub.
  EXPECT_EQ(declared_lazy, 2);
  EXPECT_EQ(declared_other, 0);

  // "--fa" is a half-typed option that matches nothing declared; the walk passes over it and still
  // arrives at `lazy`.
  cli::Walk w = cli::walk(root, {"lazy", "--fa"}, {.prog_name = "tovrin"});
  ASSERT_NE(w.leaf, nullptr);
  EXPECT_NE(w.leaf->param_for_option("--fast"), nullptr) << "completion sees the declared command";
  // The count is 1 for --fast alone, so the inherited help option is not among a command's own
  // parameters.
  EXPECT_EQ(root.commands.front().body().params.size(), 1u);
}

}  // namespace

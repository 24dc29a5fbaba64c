// The root command: its options, the bare call, JSON mode, and how failures are filed.
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/declare.h"
#include "commands/root.h"
#include "state/identity.h"
#include "support/env_guard.h"
#include "tree_harness.h"
#include "ui/capture.h"
#include "ui/questions.h"

namespace {

using commands_test::Line;
using commands_test::run_line;

class Root : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("COLUMNS", "80");  // help width 78 wherever the tests run
    env.unset("TOVRIN_NO_REPL");
    env.unset("TOVRIN_TRACEBACK");
  }
  testing_support::EnvGuard env;
};

TEST_F(Root, VersionAndHelp) {
  for (const char* spelling : {"-V", "--version"}) {
    Line l = run_line({spelling, "push"});
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.out, "tovrin, version " + std::string(state::identity::VERSION) + "\n");
    EXPECT_TRUE(l.calls.empty());  // acts before the command is resolved
  }
  Line h = run_line({"-h"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, run_line({"--help"}).out);
  EXPECT_EQ(h.out.rfind("Usage: tovrin [OPTIONS] COMMAND [ARGS]...\n", 0), 0u);
  EXPECT_NE(h.out.find("  -V, --version  Show the version and exit.\n  --json         Emit machine-readable JSON"),
            std::string::npos);
  Line push = run_line({"push", "-h"});
  EXPECT_EQ(push.out.rfind("Usage: tovrin push [OPTIONS]\n", 0), 0u);
}

TEST_F(Root, BareCallOffATerminalIsTheHelpOnStderr) {
  // Tests never run on a terminal, so every row takes the help path.
  std::string help = run_line({"--help"}).out;
  for (std::vector<std::string> argv : {std::vector<std::string>{}, {"--json"}}) {
    Line l = run_line(argv);
    EXPECT_EQ(l.status, 2);
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.err, help);  // no envelope, even with --json
  }
}

TEST_F(Root, JsonBelongsToTheRootOnly) {
  Line l = run_line({"status", "--json"});
  EXPECT_EQ(l.status, 2);
  EXPECT_TRUE(l.err.ends_with("Error: No such option: --json\n")) << l.err;
  EXPECT_TRUE(l.calls.empty());
  Line ok = run_line({"--json", "status"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.calls.size(), 1u);
}

TEST_F(Root, FilingNameIsTheFirstWord) {
  struct Row {
    std::vector<std::string> argv;
    std::optional<std::string> name;
  } rows[] = {
      {{"--json", "status", "ref"}, "status"},
      {{"--json", "dataset", "status", "x"}, "dataset"},
      {{"-V"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(commands::command_name(r.argv), r.name);
}

TEST_F(Root, UnexpectedFailureIsOneReportedLine) {
  auto failing = [](cli::Command& tree) {
    cli::find(tree, {"status"})->callback = [](cli::Context&) -> int {
      throw std::runtime_error("403 Forbidden: private notebook\nmore detail");
    };
    cli::find(tree, {"dataset", "status"})->callback = [](cli::Context&) -> int { throw std::runtime_error("x"); };
  };
  Line l = run_line({"--json", "status", "kestrel/model"}, true, failing);
  EXPECT_EQ(l.status, 1);
  base::Json envelope = base::json::parse(l.out);
  EXPECT_EQ(l.out.find('\n'), l.out.size() - 1);  // one line
  EXPECT_EQ(envelope["ok"], false);
  EXPECT_EQ(envelope["command"], "status");
  EXPECT_EQ(envelope["data"]["message"], "runtime_error: 403 Forbidden: private notebook");
  EXPECT_NE(l.err.find("403 Forbidden: private notebook"), std::string::npos);
  EXPECT_NE(l.err.find("Set TOVRIN_TRACEBACK=1 for the full traceback."), std::string::npos);

  Line d = run_line({"--json", "dataset", "status", "a/b"}, true, failing);
  EXPECT_EQ(base::json::parse(d.out)["command"], "dataset");
  Line plain = run_line({"status"}, true, failing);
  EXPECT_EQ(plain.out, "");  // no envelope outside JSON mode
}

TEST_F(Root, QuestionNobodyCanAnswerEndsWithTwo) {
  auto asking = [](cli::Command& tree) {
    cli::find(tree, {"init"})->callback = [](cli::Context&) -> int { throw ui::NeedsAnswer("Kaggle username?", "", "NEEDS_INPUT"); };
  };
  Line l = run_line({"--json", "init"}, true, asking);
  EXPECT_EQ(l.status, 2);
  base::Json envelope = base::json::parse(l.out);
  EXPECT_EQ(envelope["command"], "init");
  EXPECT_EQ(envelope["data"]["reason"], "NEEDS_INPUT");
  EXPECT_NE(l.err.find("Kaggle username?  — and there is nobody here to answer it."), std::string::npos);
}

TEST_F(Root, ConfirmationOfPathsReset) {
  // Nobody at a terminal: a NeedsAnswer, reported with status 2, before the command runs.
  Line l = run_line({"paths", "reset"});
  EXPECT_EQ(l.status, 2);
  EXPECT_TRUE(l.calls.empty());
  EXPECT_NE(l.err.find("Reset ALL paths to defaults?  — and there is nobody here to answer it."), std::string::npos);
  Line yes = run_line({"paths", "reset", "--yes"});
  EXPECT_EQ(yes.status, 0);
  EXPECT_EQ(yes.calls.size(), 1u);
}

TEST_F(Root, GroupsWithoutACommandShowTheirHelpOnStderr) {
  for (const char* group : {"paths", "dataset", "runtime"}) {
    Line l = run_line({group});
    EXPECT_EQ(l.status, 2) << group;
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(l.err.rfind(std::string("Usage: tovrin ") + group + " [OPTIONS] COMMAND [ARGS]...\n", 0), 0u) << l.err;
  }
}

TEST_F(Root, CommandsNotBuiltYetSayItInOneLine) {
  // Every command is connected now; a stand-in stub shows how one ends.
  Line l = run_line({"push"}, /*record=*/false, [](cli::Command& root) {
    for (auto& cmd : root.commands) {
      if (cmd.name == "push") cmd.callback = [](cli::Context&) -> int { commands::not_built("push"); };
    }
  });
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.out, "");
  EXPECT_EQ(l.err, "'tovrin push' is not built yet.\n");
  // A stub inside a group names the whole path.
  Line d = run_line({"dataset", "search", "mnist"}, false, [](cli::Command& root) {
    for (auto& group : root.commands) {
      for (auto& sub : group.commands) {
        if (group.name == "dataset" && sub.name == "search") {
          sub.callback = [](cli::Context&) -> int { commands::not_built("dataset search"); };
        }
      }
    }
  });
  EXPECT_EQ(d.err, "'tovrin dataset search' is not built yet.\n");
}


// A one-shot line declares only the command it reaches; everything else must read the same.
TEST_F(Root, TheOneShotTreeIsTheWholeTreeDeclaredOnReach) {
  ui::Capture cap;
  cli::Command whole = commands::build_root();
  cli::Command on_reach = commands::build_root({}, commands::Declared::OnReach);
  ASSERT_EQ(on_reach.commands.size(), whole.commands.size());
  auto lines = [](const cli::Command& c) {
    std::vector<std::vector<std::string>> out;
    for (const auto& p : c.help) out.push_back(p.lines);
    return out;
  };
  auto options = [](const cli::Command& c) {
    std::vector<std::string> out;
    for (const auto& p : c.params) out.push_back(p.name);
    return out;
  };
  for (size_t i = 0; i < whole.commands.size(); ++i) {
    const cli::Command& stub = on_reach.commands[i];
    const cli::Command& full = whole.commands[i];
    SCOPED_TRACE(full.name);
    ASSERT_TRUE(stub.body);
    const cli::Command declared = stub.body();
    for (const cli::Command* c : {&stub, &declared}) {
      EXPECT_EQ(c->name, full.name);
      EXPECT_EQ(lines(*c).front(), lines(full).front()) << "the summary";
      EXPECT_EQ(c->hidden, full.hidden);
      EXPECT_EQ(c->deprecated, full.deprecated);
      EXPECT_EQ(c->is_group, full.is_group);
    }
    EXPECT_EQ(stub.help.size(), 1u);
    EXPECT_EQ(lines(declared), lines(full));
    EXPECT_TRUE(stub.params.empty());
    EXPECT_EQ(options(declared), options(full));
    EXPECT_EQ(declared.commands.size(), full.commands.size());
  }
  for (std::vector<std::string> line : {std::vector<std::string>{"--help"}, {"execute", "--help"}, {"dataset"},
                                        {"dataset", "list", "--help"}, {"exe"}, {"run", "--bogus"},
                                        {"--json", "commands"}}) {
    std::string shown[2];
    int status[2];
    for (int k = 0; k < 2; ++k) {
      ui::Capture c;
      status[k] = commands::main(k == 0 ? whole : on_reach, line);
      shown[k] = c.out() + "|" + c.err();
    }
    EXPECT_EQ(status[1], status[0]) << line.front();
    EXPECT_EQ(shown[1], shown[0]) << line.front();
  }
}

}  // namespace

// A shell test's world: its own home, configuration and data folders, no Kaggle credentials,
// no width or traceback from the machine, output captured in memory; and a small stand-in
// command tree whose commands end in every way a command can.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exit.h"
#include "base/signals.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/errors.h"
#include "commands/ending.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "term/prompt.h"
#include "ui/capture.h"
#include "ui/questions.h"

namespace shell_test {

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() {
    env.set("HOME", home.path().string());
    env.set("TOVRIN_CONFIG_DIR", (home / "config").string());
    env.set("TOVRIN_DATA_DIR", (home / "data").string());
    env.set("KAGGLE_CONFIG_DIR", (home / "kaggle").string());
    for (const char* name : {"KAGGLE_USERNAME", "KAGGLE_KEY", "COLUMNS", "TOVRIN_TRACEBACK", "TOVRIN_COMPACT"}) {
      env.unset(name);
    }
    cap.emplace();
  }
  std::string out() const { return cap->out(); }
  std::string err() const { return cap->err(); }
  /// Starts the captured streams afresh.
  void recapture(ui::Capture::Options options = {}) {
    cap.reset();
    cap.emplace(options);
  }

  testing_support::TempDir home;
  testing_support::EnvGuard env;
  std::optional<ui::Capture> cap;
};

/// What the stand-in commands saw.
struct Seen {
  std::vector<std::string> folders;  ///< the --dir value of every project command that ran
};

/// tovrin {push, init, runtime {use}, end KIND}: push and runtime use record their --dir (after
/// a Ctrl-C check, as a blocking step makes);
/// init records its --dir, hands back FOLDER (a path) and exits with --status; `end KIND`
/// ends in the way KIND names.
inline cli::Command stand_in_tree(Seen& seen) {
  using namespace cli;
  auto dir = [] { return option({"--dir"}, "folder").default_to("."); };
  auto record = [&seen](Context& ctx) {
    base::signals::check();  // as a command's first blocking step would
    seen.folders.push_back(ctx.args().get<std::string>("folder"));
    return 0;
  };
  Command root = group("tovrin");
  root.help_names = {"-h", "--help"};
  return std::move(root)
      .add(command("push").param(dir()).run(record))
      .add(command("init")
               .param(argument("FOLDER", "target"))
               .param(dir())
               .param(option({"--status"}, "status").integer().default_to(0))
               .run([&seen](Context& ctx) {
                 seen.folders.push_back(ctx.args().get<std::string>("folder"));
                 if (Handback* back = ctx.obj()) (*back)["project"] = ctx.args().get<std::string>("target");
                 return static_cast<int>(ctx.args().get<long long>("status"));
               }))
      .add(group("runtime").add(command("use").param(argument("NAME", "name")).param(dir()).run(record)))
      .add(command("end").param(argument("KIND", "kind")).run([](Context& ctx) -> int {
        std::string kind = ctx.args().get<std::string>("kind");
        if (kind == "returns-3") return 3;
        if (kind == "exit") throw base::ProcessExit();
        if (kind == "exit-3") throw base::ProcessExit(3);
        if (kind == "exit-minus-1") throw base::ProcessExit(-1);
        if (kind == "exit-300") throw base::ProcessExit(300);
        if (kind == "exit-message") throw base::ProcessExit(std::string("❌  Kaggle refused the request\n    try later"));
        if (kind == "refused") throw commands::Refusal("Notebook not found: /work/nb.ipynb");
        if (kind == "framework-exit-3") throw cli::Exit(3);
        if (kind == "interrupt") throw base::Abort::interrupt();
        if (kind == "declined") throw base::Abort();
        if (kind == "end-of-input") throw base::Abort(base::Abort::Cause::EndOfInput);
        if (kind == "ctrl-c-at-question") throw base::Abort(base::Abort::Cause::Interrupt);
        if (kind == "usage") throw cli::UsageError("That will not do.");
        if (kind == "needs-answer") throw ui::NeedsAnswer("Overwrite train.ipynb?", "Pass --yes to overwrite.");
        if (kind == "failure") throw std::runtime_error("disk on fire\nsecond line");
        if (kind == "odd-throw") throw 42;
        return 0;
      }));
}

}  // namespace shell_test

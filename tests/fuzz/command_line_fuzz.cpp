// The command-line parser against the program's real command tree: any words parse to a
// command, a help or version page, or a usage error (status 2), never a crash or a stray
// failure; and completion's resilient walk never fails and reaches the command that runs.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/prompt.h"
#include "cli/run.h"
#include "commands/root.h"
#include "fuzz_support.h"
#include "ui/capture.h"

namespace {

// Nobody is at a terminal: a confirmation ends the line here.
struct Unanswered {};

class NoOneAsks : public cli::Asker {
 public:
  bool can_ask() const override { return false; }
  std::string ask(const std::string&, bool) override { throw Unanswered{}; }
  bool confirm(const std::string&, bool) override { throw Unanswered{}; }
  [[noreturn]] void unanswerable(const std::string&, const std::string&) override { throw Unanswered{}; }
};

const cli::Command* ran = nullptr;

// Every command only notes that it was reached; parsing is what is under test.
void stub_callbacks(cli::Command& cmd) {
  cmd.callback = [](cli::Context& ctx) {
    if (!ctx.command().is_group) ran = &ctx.command();
    return 0;
  };
  for (auto& sub : cmd.commands) stub_callbacks(sub);
}

const cli::Command& tree() {
  static const cli::Command root = [] {
    ui::Capture quiet;
    cli::Command t = commands::build_root();
    stub_callbacks(t);
    return t;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = fuzz::split(fuzz::as_text(data, size), '\0');
  if (words.size() > 40) return 0;
  const cli::Command& root = tree();
  ui::Capture capture;  // JSON mode off again, and nothing reaches the real streams
  std::ostringstream out, err;
  std::istringstream in;
  NoOneAsks asker;
  cli::RunOptions opts{.prog_name = "tovrin", .out = &out, .err = &err, .in = &in, .width = 80, .asker = &asker};

  ran = nullptr;
  int status = -1;
  try {
    status = cli::main(root, words, opts);
  } catch (const Unanswered&) {
    return 0;
  } catch (const std::exception& e) {
    fuzz::unexpected(e, "the command line");
    return 0;
  }
  FUZZ_CHECK(status == 0 || status == 1 || status == 2, "unexpected status " + std::to_string(status));
  if (status == 2) FUZZ_CHECK(!err.str().empty(), "a usage error said nothing");

  cli::Walk walk = cli::walk(root, words, opts);
  FUZZ_CHECK(walk.leaf != nullptr, "the walk reached no command");
  if (ran) FUZZ_CHECK(walk.leaf == ran, "the walk reached '" + walk.leaf->name + "' but '" + ran->name + "' ran");
  return 0;
}

// The framework on the output layer's streams and the terminal's prompts.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/errors.h"
#include "cli/run.h"
#include "cli/streams.h"
#include "cli/terminal_asker.h"
#include "sample_tree.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

// A pipe whose read end stands for standard input, holding `text` then end of input.
struct Pipe {
  int fds[2] = {-1, -1};
  explicit Pipe(const std::string& text) {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
  }
  ~Pipe() { ::close(fds[0]); }
};

struct Sink {
  int fd = ::open("/dev/null", O_WRONLY);
  ~Sink() { ::close(fd); }
};

TEST(CliStreams, DefaultStreamsAreTheOutputLayers) {
  ui::Capture capture;
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli::RunOptions opts{.prog_name = "tovrin", .width = 78};
  EXPECT_EQ(cli::main(root, {"-V"}, opts), 0);
  EXPECT_EQ(cli::main(root, {"run"}, opts), 0);
  EXPECT_EQ(cli::main(root, {"push", "extra"}, opts), 2);
  EXPECT_EQ(capture.out(), "tovrin, version 0.10.2\n");
  EXPECT_NE(capture.err().find("DeprecationWarning: The command 'run'"), std::string::npos);
  EXPECT_NE(capture.err().find("Error: Got unexpected extra argument (extra)\n"), std::string::npos);
}

TEST(CliStreams, UsageErrorsStayPlainOnStderrInJsonMode) {
  ui::Capture capture;
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli::find(root, {})->params[1].on_parse = [](cli::Context&, const cli::Value& v) {
    if (v == cli::Value{true}) ui::set_json(true);
  };
  cli::RunOptions opts{.prog_name = "tovrin", .width = 78};
  EXPECT_EQ(cli::main(root, {"--json", "logs", "--json"}, opts), 2);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(),
            "Usage: tovrin logs [OPTIONS] [KERNEL_REF]\n"
            "Try 'tovrin logs -h' for help.\n"
            "\n"
            "Error: No such option: --json\n");
}

TEST(CliTerminalAsker, AsksThroughTheTerminalPrompts) {
  Sink sink;
  std::string refused;
  auto refuse = [&](const std::string& q, const std::string& reason) { refused = q + "|" + reason; };
  {
    Pipe in("y\n");
    cli::TerminalAsker asker(refuse, {.in = in.fds[0], .out = sink.fd});
    EXPECT_FALSE(asker.can_ask());  // a pipe is no terminal
    EXPECT_TRUE(asker.confirm("Reset?", false));
  }
  {
    Pipe in("\n");
    cli::TerminalAsker asker(refuse, {.in = in.fds[0], .out = sink.fd});
    EXPECT_FALSE(asker.confirm("Reset?", false));  // empty answer: the default
  }
  {
    Pipe in("");
    cli::TerminalAsker asker(refuse, {.in = in.fds[0], .out = sink.fd});
    try {
      asker.confirm("Reset?", false);
      ADD_FAILURE() << "no abort";
    } catch (const cli::Abort& a) {
      EXPECT_EQ(a.cause(), cli::Abort::Cause::EndOfInput);
    }
  }
  {
    Pipe in("  kestrel  \n");
    cli::TerminalAsker asker(refuse, {.in = in.fds[0], .out = sink.fd});
    EXPECT_EQ(asker.ask("Kaggle username", false), "  kestrel  ");
  }
  cli::TerminalAsker asker(refuse);
  EXPECT_THROW(asker.unanswerable("Reset ALL paths to defaults?", "NEEDS_CONFIRMATION"), cli::Abort);
  EXPECT_EQ(refused, "Reset ALL paths to defaults?|NEEDS_CONFIRMATION");
}

TEST(CliTerminalAsker, UnansweredQuestionInsideACommandIsTheFrameworksAbort) {
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli::find(root, {"push"})->callback = [](cli::Context&) -> int { throw term::Abort(); };
  std::ostringstream out, err;
  cli::RunOptions opts{.prog_name = "tovrin", .out = &out, .err = &err, .width = 78};
  EXPECT_THROW(cli::invoke(root, {"push"}, opts), cli::Abort);
  EXPECT_EQ(cli::main(root, {"push"}, opts), 1);
  EXPECT_EQ(err.str(), "Aborted.\n");
}

}  // namespace

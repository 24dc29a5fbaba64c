// The framework on the output layer's streams and the terminal's prompts.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/errors.h"
#include "cli/run.h"
#include "cli/streams.h"
#include "cli/ui_asker.h"
#include "sample_tree.h"
#include "state/identity.h"
#include "ui/capture.h"
#include "ui/banner.h"
#include "ui/json.h"
#include "ui/questions.h"

namespace {

// A pipe whose read end stands for standard input, holding `text` then end of input.
struct Pipe {
  // Negative values mark the descriptors as not open until pipe() fills them in.
  int fds[2] = {-1, -1};
  explicit Pipe(const std::string& text) {
    EXPECT_EQ(::pipe(fds), 0);
    // Nobody is reading yet, so the text must fit into the pipe's buffer or this write would
    // block. Closing the write end afterwards is what makes the reader see end of input after the
    // text.
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
  }
  // The write end is already closed, so only the read end is left to release.
  ~Pipe() { ::close(fds[0]); }
};

// Takes the text of the prompts, so questions asked during a test do not reach the real terminal.
struct Sink {
  int fd = ::open("/dev/null", O_WRONLY);
  ~Sink() { ::close(fd); }
};

TEST(CliStreams, DefaultStreamsAreTheOutputLayers) {
  // The options below name no streams, so the output goes to the output layer, and the capture has
  // to exist before the first run to catch it.
  ui::Capture capture;
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli::RunOptions opts{.prog_name = "tovrin", .width = 78};
  EXPECT_EQ(cli::main(root, {"-V"}, opts), 0);
  EXPECT_EQ(cli::main(root, {"run"}, opts), 0);
  EXPECT_EQ(cli::main(root, {"push", "extra"}, opts), 2);
  // All three runs share this capture. Equality with the version line alone shows that the warning
  // and the usage error went to stderr.
  EXPECT_EQ(capture.out(), "tovrin, version " + std::string(state::identity::VERSION) + "\n");
  EXPECT_NE(capture.err().find("DeprecationWarning: The command 'run'"), std::string::npos);
  EXPECT_NE(capture.err().find("Error: Got unexpected extra argument (extra)\n"), std::string::npos);
}

TEST(CliStreams, UsageErrorsStayPlainOnStderrInJsonMode) {
  ui::Capture capture;
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  // An empty path finds the root itself, and params[1] is its --json option. The new handler
  // replaces the recording one, so here the option switches the output layer to JSON instead of
  // setting rec.json.
  cli::find(root, {})->params[1].on_parse = [](cli::Context&, const cli::Value& v) {
    if (v == cli::Value{true}) ui::set_json(true);
  };
  cli::RunOptions opts{.prog_name = "tovrin", .width = 78};
  // The first --json belongs to the root and is accepted; the second comes after `logs`, which has
  // no such option, and causes the error.
  EXPECT_EQ(cli::main(root, {"--json", "logs", "--json"}, opts), 2);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(capture.err(),
            "Usage: tovrin logs [OPTIONS] [KERNEL_REF]\n"
            "Try 'tovrin logs -h' for help.\n"
            "\n"
            "Error: No such option: --json\n");
}

TEST(CliUiAsker, ConfirmationFlagAsksThroughTheOutputLayer) {
  Sink sink;
  struct Row {
    const char* name;
    // The row without a terminal has "y" waiting in the pipe and still gets no answer: what counts
    // is whether a terminal is there, not whether input is.
    bool terminal;
    std::string typed;
    int status;  // -1: NeedsAnswer escapes to the caller's reporter
    bool ran;
  } rows[] = {
      {"yes", true, "y\n", 0, true},
      {"empty_is_no", true, "\n", 1, false},
      {"end_of_input", true, "", 1, false},
      {"no_terminal", false, "y\n", -1, false},
  };
  for (const auto& row : rows) {
    // The pipe is made before the capture that uses its descriptor, so it is destroyed after it.
    Pipe in(row.typed);
    ui::Capture capture({.stdin_terminal = row.terminal,
                         .prompt_io = term::PromptIo{.in = in.fds[0], .out = sink.fd}});
    cli_test::Recorder rec;
    cli::Command root = cli_test::sample_tree(rec);
    cli::RunOptions opts{.prog_name = "tovrin", .width = 78};
    if (row.status < 0) {
      try {
        // NeedsAnswer is not turned into a status by cli::main; it comes out with the question and
        // the reason for the caller to report.
        cli::main(root, {"paths", "reset"}, opts);
        ADD_FAILURE() << row.name;
      } catch (const ui::NeedsAnswer& e) {
        EXPECT_EQ(e.question(), "Reset ALL paths to defaults?");
        EXPECT_EQ(e.reason(), "NEEDS_CONFIRMATION");
        EXPECT_EQ(e.remedy(), "");
      }
    } else {
      EXPECT_EQ(cli::main(root, {"paths", "reset"}, opts), row.status) << row.name;
    }
    EXPECT_EQ(rec.calls.size() == 2, row.ran) << row.name;
  }
}

TEST(CliUiAsker, TypedAnswersAndNoAnswer) {
  Sink sink;
  {
    Pipe in("kestrel\n");
    ui::Capture capture({.stdin_terminal = true, .prompt_io = term::PromptIo{.in = in.fds[0], .out = sink.fd}});
    // The newline that ends the typed line is not part of the answer.
    EXPECT_EQ(cli::default_asker().ask("Kaggle username", false), "kestrel");
  }
  // An empty text means that the read end reports end of input at once, so the question ends in an
  // abort and not in an empty answer.
  Pipe in("");
  ui::Capture capture({.stdin_terminal = true, .prompt_io = term::PromptIo{.in = in.fds[0], .out = sink.fd}});
  try {
    cli::default_asker().ask("Kaggle API key", true);
    ADD_FAILURE() << "no abort";
  } catch (const base::Abort& a) {
    EXPECT_EQ(a.cause(), base::Abort::Cause::EndOfInput);
  }
}

TEST(CliHelpText, BannerIsAKeptParagraphThenARewrappedOne) {
  ui::Capture capture;  // no colour: the text is plain
  cli::Help h = cli::parse_help(ui::banner());
  // A hard assertion, because the checks below index both paragraphs.
  ASSERT_EQ(h.size(), 2u);
  EXPECT_TRUE(h[0].keep);
  EXPECT_EQ(h[0].lines.size(), 7u);
  EXPECT_EQ(h[0].lines[2].rfind("   ", 0), 0u);  // the art keeps its leading blanks
  EXPECT_FALSE(h[1].keep);
  EXPECT_EQ(h[1].lines.size(), 2u);
}

TEST(CliTerminalAsker, UnansweredQuestionInsideACommandIsTheFrameworksAbort) {
  cli_test::Recorder rec;
  cli::Command root = cli_test::sample_tree(rec);
  cli::find(root, {"push"})->callback = [](cli::Context&) -> int { throw base::Abort(); };
  std::ostringstream out, err;
  cli::RunOptions opts{.prog_name = "tovrin", .out = &out, .err = &err, .width = 78};
  EXPECT_THROW(cli::invoke(root, {"push"}, opts), base::Abort);
  // invoke above printed nothing and let the exception out, so the single "Aborted." line in `err`
  // comes from this call.
  EXPECT_EQ(cli::main(root, {"push"}, opts), 1);
  EXPECT_EQ(err.str(), "Aborted.\n");
}

}  // namespace

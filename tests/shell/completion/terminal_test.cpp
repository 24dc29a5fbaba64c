// Tab and "/" on a real terminal: the shell's completer and palette bindings driving the
// terminal line reader on a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/root.h"
#include "shell/completion/completer.h"
#include "support/pty.h"
#include "term/editor/terminal_reader.h"

namespace shell::completion {
namespace {

using testing_support::PtySession;

void say(const std::string& text) { [[maybe_unused]] auto n = ::write(1, text.data(), text.size()); }

// Reads lines under "tv> " until the end of input, reporting each as "got[line]".
int read_lines() {
  const cli::Command root = commands::build_root();
  term::editor::EditorConfig config;
  config.completer = make_completer(root);
  config.bindings = make_palette_key_bindings();
  term::editor::TerminalLineReader reader(std::move(config));
  while (true) {
    term::editor::Prompt prompt;
    prompt.message = {{"", "tv> "}};
    term::editor::ReadResult r = reader.read(prompt);
    if (r.kind == term::editor::ReadResult::Kind::EndOfInput) return 0;
    if (r.kind == term::editor::ReadResult::Kind::Line) say("got[" + r.line + "]\n");
  }
}

TEST(CompletionOnATerminal, TabCompletesAndSlashOpensThePalette) {
  auto pty = PtySession::spawn(read_lines);
  pty->wait_for("tv>");
  pty->send("runtime us\t");
  pty->wait_for("tv> runtime use");
  pty->send("\r");
  pty->wait_for("got[runtime use]");

  pty->send("/");
  pty->wait_for(" execute ");  // the menu, under the input
  pty->send("dat");
  pty->wait_for(" dataset search ");
  pty->send("\x1b[B\x1b[B");  // two rows down: the highlighted entry is written into the line
  pty->wait_for("tv> dataset attach");
  pty->send("\r");
  pty->wait_until([](const testing_support::VirtualScreen& s) { return s.text().find("dataset search") == std::string::npos; },
                  "the menu to close, the line unsent");
  pty->send(" o/k\r");
  pty->wait_for("got[dataset attach o/k]");
  // An end-of-input key typed before the next prompt holds the terminal would meet the cooked
  // line discipline, not the reader.
  pty->wait_until(
      [](const testing_support::VirtualScreen& s) {
        std::string text = s.text();
        size_t got = text.find("got[dataset attach o/k]");
        return got != std::string::npos && text.find("tv>", got) != std::string::npos;
      },
      "the next prompt");
  pty->send("\x04");
  EXPECT_EQ(pty->wait_exit(), 0);
}

}  // namespace
}  // namespace shell::completion

// The terminal line reader end to end, on a pseudo-terminal the test opens itself: a child
// reads lines in a loop under the prompt "pN> " and reports each outcome as "got[line]",
// "interrupt" or "eof", with the terminal's mode after the read ("cooked" when line mode,
// echo and signals are back).
#include "term/editor/terminal_reader.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/env.h"
#include "base/exit.h"
#include "support/pty.h"

namespace term::editor {
namespace {

using testing_support::PtyOptions;
using testing_support::PtySession;
using testing_support::VirtualScreen;

struct Child {
  bool completer = false;
  bool history = false;
  bool right = false;
  bool box = false;
  std::chrono::milliseconds redraw{0};
};

class Words final : public Completer {
 public:
  std::vector<CompletionItem> complete(const CompletionRequest& r) override {
    std::string word = r.text_before_cursor.substr(r.text_before_cursor.rfind(' ') + 1);
    std::vector<CompletionItem> out;
    for (const char* w : {"dataset", "datasets", "delete"}) {
      if (std::string(w).rfind(word, 0) == 0) out.push_back({w, -static_cast<int>(word.size()), std::string("about ") + w});
    }
    return out;
  }
};

bool cooked(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

void say(const std::string& text) { [[maybe_unused]] auto n = ::write(1, text.data(), text.size()); }

int run_child(Child setup) {
  EditorConfig config;
  if (setup.history) config.history = History::open(base::env::home() / "history");
  if (setup.completer) config.completer = std::make_shared<Words>();
  std::thread printer;
  TerminalLineReader* reader_ptr = nullptr;
  // Ctrl-O prints from another thread while the prompt is open.
  config.bindings.add("C-o", [&](KeyEvent&) {
    printer = std::thread([&] { reader_ptr->print_above("hello from a thread"); });
  });
  TerminalLineReader reader(std::move(config));
  reader_ptr = &reader;
  int right_calls = 0;
  int status = 0;
  for (int n = 1;; ++n) {
    Prompt p;
    if (setup.box) p.message = {{"box", "╭──────╮"}, {"", "\n"}, {"box", "│ "}, {"arrow", "> "}};
    p.message.push_back({"", "p" + std::to_string(n) + "> "});
    if (setup.right) p.right = [&] { return Fragments{{"rprompt", " R" + std::to_string(++right_calls) + " "}}; };
    p.styles["box"] = *Style::parse("#5f6b60");
    p.styles["arrow"] = *Style::parse("bold #6cc494");
    p.redraw_interval = setup.redraw;
    std::string mode;
    try {
      ReadResult r = reader.read(p);
      mode = cooked(0) ? " cooked\n" : " RAW\n";
      if (r.kind == ReadResult::Kind::Line) say("got[" + r.line + "]" + mode);
      if (r.kind == ReadResult::Kind::Interrupt) say("interrupt" + mode);
      if (r.kind == ReadResult::Kind::EndOfInput) {
        say("eof" + mode);
        break;
      }
    } catch (const base::Abort&) {
      say(std::string("stopped") + (cooked(0) ? " cooked\n" : " RAW\n"));
      status = 3;
      break;
    }
  }
  if (printer.joinable()) printer.join();
  return status;
}

std::unique_ptr<PtySession> start(Child setup, PtyOptions options = {}) {
  return PtySession::spawn([setup] { return run_child(setup); }, options);
}

int row_of(const VirtualScreen& s, std::string_view text) {
  for (int r = 0; r < s.rows(); ++r) {
    if (s.row(r).find(text) != std::string::npos) return r;
  }
  return -1;
}

TEST(TerminalReader, ReadsLinesAndGivesTheTerminalBack) {
  auto pty = start({});
  pty->wait_for("p1>");
  pty->send_line("hello wörld");
  pty->wait_for("got[hello wörld] cooked");
  pty->wait_for("p2>");
  pty->send("abc\x03");
  pty->wait_for("interrupt cooked");
  pty->wait_for("p3>");  // a key typed before the prompt holds the terminal meets the cooked line discipline
  pty->send("\x04");
  pty->wait_for("eof cooked");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_NE(pty->screen().text().find("p1> hello wörld\ngot[hello wörld]"), std::string::npos) << pty->screen().text();
}

TEST(TerminalReader, KeysTypedAheadReachTheNextPrompts) {
  auto pty = start({});
  pty->wait_for("p1>");
  pty->send("one\rtwo\r\x04");
  pty->wait_for("eof cooked");
  EXPECT_EQ(pty->wait_exit(), 0);
  std::string screen = pty->screen().text();
  EXPECT_NE(screen.find("got[one]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("got[two]"), std::string::npos) << screen;
}

TEST(TerminalReader, APastedNulNeverCutsTheLine) {
  auto pty = start({});
  pty->wait_for("p1>");
  pty->send(std::string("\x1b[200~ab\0cd\x1b[201~\r", 18));
  pty->wait_for("got[ab\xEF\xBF\xBD" "cd]");
}

TEST(TerminalReader, EditingKeysArriveAsSequences) {
  auto pty = start({});
  pty->wait_for("p1>");
  pty->send("world\x1b[H" "hello \x1b[F!\x1b" "b\x1b[3~W\r");  // Home, End, Alt-b, Delete
  pty->wait_for("got[hello World!] cooked");
}

TEST(TerminalReader, TwoLinePromptInColourAndWithoutIt) {
  for (bool colour : {true, false}) {
    PtyOptions options;
    if (colour) options.env["COLORTERM"] = "truecolor";
    else options.env["NO_COLOR"] = "1";
    auto pty = start({.box = true}, options);
    pty->wait_for("╭──────╮\n│ > p1>");
    bool has_colour = pty->output().find("\x1b[38;2;95;107;96m") != std::string::npos;
    EXPECT_EQ(has_colour, colour) << (colour ? "colour" : "no colour");
    pty->send("\x04");
    EXPECT_EQ(pty->wait_exit(), 0);
  }
}

TEST(TerminalReader, TabCompletesAndTheMenuOpensBelowTheInput) {
  auto pty = start({.completer = true});
  pty->wait_for("p1>");
  pty->send("go da\t");
  pty->wait_for("p1> go dataset");
  pty->send("\t");
  pty->wait_for(" dataset   about dataset");
  pty->wait_for(" datasets  about datasets");
  pty->send("\t\t");
  pty->wait_for("p1> go datasets");
  pty->send("\x1b");  // a lone Escape, after its short wait, closes the menu
  pty->wait_until([](const VirtualScreen& s) { return s.text().find("about") == std::string::npos; },
                  "the menu to close");
  pty->send("\r");
  pty->wait_for("got[go datasets] cooked");
}

TEST(TerminalReader, RightPromptIsReadAgainAtEveryRedrawAndFollowsTheWidth) {
  auto pty = start({.right = true, .redraw = std::chrono::milliseconds(50)}, {.columns = 40});
  // Timed redraws alone bring new figures.
  pty->wait_for(" R4");
  pty->resize(60, 24);
  pty->wait_until([](const VirtualScreen& s) {
    int r = row_of(s, "p1> ");
    std::string row = r < 0 ? "" : s.row(r);
    return row.size() == 58 && row.find(" R") == 54;
  }, "the right prompt to end one column short of 60");
  pty->send("x");
  pty->send(std::string(60, 'y'));  // long input hides it
  pty->wait_until([](const VirtualScreen& s) {
    int r = row_of(s, "p1> x");
    return r >= 0 && s.row(r).find(" R") == std::string::npos;
  }, "the right prompt to give way");
}

TEST(TerminalReader, PrintsAboveThePromptFromAnotherThread) {
  auto pty = start({});
  pty->wait_for("p1>");
  pty->send("abc\x0f");  // Ctrl-O
  pty->wait_for("hello from a thread");
  pty->wait_for("p1> abc");
  const VirtualScreen& s = pty->screen();
  EXPECT_LT(row_of(s, "hello from a thread"), row_of(s, "p1> abc")) << s.text();
  pty->send("d\r");
  pty->wait_for("got[abcd]");
}

TEST(TerminalReader, HistoryFileAndUpArrow) {
  auto pty = start({.history = true});
  pty->wait_for("p1>");
  pty->send_line("first");
  pty->wait_for("p2>");
  pty->send_line("second");
  pty->wait_for("p3>");
  pty->send("\x1b[A");
  pty->wait_for("p3> second");
  pty->send("\x1b[A\r");
  pty->wait_for("got[first]");
  pty->wait_for("p4>");
  pty->send("\x04");
  EXPECT_EQ(pty->wait_exit(), 0);
  struct stat st {};
  ASSERT_EQ(::stat((pty->home() / "history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto h = History::open(pty->home() / "history");
  EXPECT_EQ(h->entries(), (std::vector<std::string>{"first", "second", "first"}));
}

TEST(TerminalReader, RawModeComesBackAfterTheProcessIsContinued) {
  auto pty = start({});
  pty->wait_for("p1>");
  // A job-control shell puts its own modes back while we are stopped.
  termios t{};
  ::tcgetattr(pty->master(), &t);
  t.c_lflag |= ICANON | ECHO | ISIG;
  ::tcsetattr(pty->master(), TCSANOW, &t);
  ::kill(pty->pid(), SIGCONT);
  pty->wait_until([&](const VirtualScreen&) { return !cooked(pty->master()); }, "raw mode again");
  pty->send("ok\r");
  pty->wait_for("got[ok] cooked");
}

TEST(TerminalReader, CtrlZWhereStoppingIsImpossibleGoesOnEditing) {
  // The child leads its own session, so its stop is discarded; the prompt must survive it.
  auto pty = start({});
  pty->wait_for("p1>");
  pty->send("ab\x1a");
  pty->wait_for("p1> ab");
  pty->send("c\r");
  pty->wait_for("got[abc] cooked");
}

TEST(TerminalReader, ATerminationSignalGivesTheTerminalBackFirst) {
  auto pty = start({});
  pty->wait_for("p1>");
  pty->send("half");
  pty->wait_for("p1> half");
  ::kill(pty->pid(), SIGTERM);
  pty->wait_for("stopped cooked");
  EXPECT_EQ(pty->wait_exit(), 3);
}

}  // namespace
}  // namespace term::editor

#include "term/prompt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <termios.h>

#include "base/signals.h"
#include "support/pty.h"

namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A question answered from a pipe, with what was shown collected from another pipe.
class Answers {
 public:
  explicit Answers(const std::string& typed) {
    EXPECT_EQ(::pipe(in_), 0);
    EXPECT_EQ(::pipe(out_), 0);
    EXPECT_EQ(::write(in_[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(in_[1]);
    ::fcntl(out_[0], F_SETFL, O_NONBLOCK);
  }
  ~Answers() {
    ::close(in_[0]);
    ::close(out_[0]);
    ::close(out_[1]);
  }
  term::PromptIo io() const { return {in_[0], out_[1]}; }
  std::string shown() { return read_all(out_[0]); }
  std::string rest() { return read_all(in_[0]); }

 private:
  int in_[2];
  int out_[2];
};

TEST(Prompt, ConfirmReadsRepliesAndDefaults) {
  struct Case {
    const char* typed;
    bool default_answer;
    bool answer;
  };
  const Case cases[] = {
      {"y\n", false, true},   {"YES\n", false, true}, {"n\n", true, false},
      {"\n", true, true},     {"\n", false, false},   {" No \r\n", true, false},
  };
  for (const auto& c : cases) {
    Answers a(c.typed);
    EXPECT_EQ(term::confirm("Go?", c.default_answer, a.io()), c.answer) << c.typed;
  }
}

TEST(Prompt, ConfirmShowsTheQuestionUnchangedAndAsksAgainAfterNonsense) {
  Answers a("maybe\ny\nleft over\n");
  EXPECT_TRUE(term::confirm("  Re-download / update?", false, a.io()));
  EXPECT_EQ(a.shown(),
            "  Re-download / update? [y/N]: Error: invalid input\n"
            "  Re-download / update? [y/N]: ");
  EXPECT_EQ(a.rest(), "left over\n");  // nothing past the answer is consumed
}

TEST(Prompt, TextPromptAsksUntilSomethingIsTyped) {
  Answers a("\nalice\n");
  EXPECT_EQ(term::prompt("Kaggle username", false, a.io()), "alice");
  EXPECT_EQ(a.shown(), "Kaggle username: Kaggle username: ");
  // Hidden input off a terminal still reads; the line end the person typed is written for them.
  Answers hidden("s3cret\n");
  EXPECT_EQ(term::prompt("API key", true, hidden.io()), "s3cret");
  EXPECT_EQ(hidden.shown(), "API key: \n");
}

TEST(Prompt, EndOfInputAndCtrlCAreAnAbort) {
  for (const char* typed : {"", "partial"}) {
    Answers a(typed);
    try {
      term::confirm("Go?", true, a.io());
      ADD_FAILURE() << "answered";
    } catch (const base::Abort& e) {
      EXPECT_EQ(e.cause(), base::Abort::Cause::EndOfInput);
    }
  }
  Answers b("y\n");
  base::signals::raise_interrupt();
  try {
    term::prompt("Name", false, b.io());
    ADD_FAILURE() << "answered";
  } catch (const base::Abort& e) {
    EXPECT_EQ(e.cause(), base::Abort::Cause::Interrupt);
  }
  EXPECT_FALSE(base::signals::interrupted());  // the abort took the Ctrl-C
}

TEST(Prompt, QuestionsAreSanitised) {
  Answers a("x\n");
  term::prompt("Name \x1b]0;evil\x07?", false, a.io());
  EXPECT_EQ(a.shown(), "Name ?: ");
}

// A hidden answer typed the moment its question shows is never echoed: echo is off before the
// question is written. The question goes into a full pipe, so the child stops in that write
// and the terminal's settings can be read while it waits there.
TEST(Prompt, HiddenQuestionIsWrittenOnlyOnceEchoIsOff) {
  int full[2];
  ASSERT_EQ(::pipe(full), 0);
  ::fcntl(full[1], F_SETFL, O_NONBLOCK);
  char block[4096] = {};
  while (::write(full[1], block, sizeof block) > 0) {
  }
  ::fcntl(full[1], F_SETFL, 0);
  auto pty = testing_support::PtySession::spawn([&] {
    term::prompt("Key", true, {STDIN_FILENO, full[1]});
    return 0;
  });
  auto in_pipe_write = [](const std::string& where) { return where.find("pipe_write") != std::string::npos; };
  std::string wchan;
  for (int i = 0; i < 1000 && !in_pipe_write(wchan); ++i) {
    ::usleep(10000);
    int fd = ::open(("/proc/" + std::to_string(pty->pid()) + "/wchan").c_str(), O_RDONLY);
    wchan = fd < 0 ? "" : read_all(fd);
    if (fd >= 0) ::close(fd);
  }
  if (!in_pipe_write(wchan)) GTEST_SKIP() << "cannot see where the child waits: " << wchan;
  termios now{};
  ASSERT_EQ(::tcgetattr(pty->master(), &now), 0);  // the child's terminal, seen from our side
  EXPECT_EQ(now.c_lflag & ECHO, 0u);
  ::close(full[1]);
  std::string drained;
  while (drained.find("Key: ") == std::string::npos) {
    char buf[4096];
    ssize_t n = ::read(full[0], buf, sizeof buf);
    if (n <= 0) break;
    drained.append(buf, static_cast<size_t>(n));
  }
  EXPECT_NE(drained.find("Key: "), std::string::npos);
  pty->send("s3cret\r");
  EXPECT_EQ(pty->wait_exit(), 0);
  EXPECT_EQ(pty->output().find("s3cret"), std::string::npos);
  ::close(full[0]);
}

}  // namespace

// Log lines to a pipe: a lone line goes out at once, a burst shares writes but keeps its
// order and its place before any later output, and a reader that went away is reported.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "base/error.h"
#include "term/stream.h"
#include "ui/capture.h"
#include "ui/json.h"
#include "ui/messages.h"

namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() {
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  // What the pipe holds now, without waiting.
  std::string ready() {
    std::string got;
    char buf[65536];
    pollfd p{fds[0], POLLIN, 0};
    while (::poll(&p, 1, 0) > 0) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Reads until `want` bytes came, or `end` was read when given, or 5 s passed.
  std::string wait_for(size_t want, const std::string& end = "") {
    std::string got;
    char buf[65536];
    pollfd p{fds[0], POLLIN, 0};
    auto done = [&] { return end.empty() ? got.size() >= want : got.ends_with(end); };
    while (!done() && ::poll(&p, 1, 5000) > 0) {
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
};

TEST(LogSink, ALoneLineIsWrittenAtOnce) {
  Pipe pipe;
  term::FdStream out(pipe.fds[1]);
  ui::Capture cap;
  cap.redirect_output(out);
  ui::log_line("first");
  EXPECT_EQ(pipe.ready(), "first\n");
}

TEST(LogSink, ABurstKeepsItsOrderAndComesBeforeLaterOutput) {
  Pipe pipe;
  term::FdStream out(pipe.fds[1]);
  ui::Capture cap({.renderer = ui::Renderer::Plain});
  cap.redirect_output(out);
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    std::string line = "line " + std::to_string(i);
    ui::log_line(line);
    expected += line + "\n";
  }
  ui::info("after the burst");
  expected += "ℹ  after the burst\n";
  EXPECT_EQ(pipe.wait_for(expected.size()), expected);

  // Left alone, a burst's tail still goes out within moments.
  ui::log_line("a");
  ui::log_line("b");
  EXPECT_EQ(pipe.wait_for(4), "a\nb\n");
}

TEST(LogSink, JsonDocumentsGatherTheSameWay) {
  Pipe pipe;
  term::FdStream out(pipe.fds[1]);
  ui::Capture cap;
  cap.redirect_output(out);
  ui::set_json();
  ui::log_line("x");
  ui::log_line("y");
  ui::data({{"done", true}}, {.command = "logs"});
  std::string got = pipe.wait_for(0, "\"done\": true}}\n");
  EXPECT_TRUE(got.starts_with("{\"line\": \"x\"}\n{\"line\": \"y\"}\n{\"tovrin\"")) << got;
}

TEST(LogSink, AReaderThatWentAwayIsReported) {
  Pipe pipe;
  term::FdStream out(pipe.fds[1]);
  ui::Capture cap;
  cap.redirect_output(out);
  std::signal(SIGPIPE, SIG_IGN);  // as the program does at start
  ::close(pipe.fds[0]);
  pipe.fds[0] = -1;
  int err = 0;
  try {
    for (int i = 0; i < 1000; ++i) ui::log_line("nobody reads this");
    ui::flush_log_lines();
  } catch (const base::OsError& e) {
    err = e.error_number();
  }
  EXPECT_EQ(err, EPIPE);
}

}  // namespace

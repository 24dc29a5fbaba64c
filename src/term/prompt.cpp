#include "term/prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "base/signals.h"
#include "base/text.h"
#include "term/sanitize.h"
#include "term/stream.h"

namespace term {
namespace {

// Turns echo off for its lifetime when `fd` is a terminal; restores the exact previous
// settings on every way out, exceptions included.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

void put(int fd, std::string_view text) { FdStream(fd).write(text); }

// Ctrl-C arrives as a flag set by the signal handler; a read interrupted by it gives up.
[[noreturn]] void abort_for_interrupt() {
  base::signals::clear();
  throw base::Abort::interrupt();
}

// One line without its line end, read a byte at a time so nothing after it is consumed.
std::string read_line(int fd) {
  std::string line;
  while (true) {
    if (base::signals::interrupted()) abort_for_interrupt();
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      base::throw_os_error("read", errno);
    }
    if (n == 0) throw base::Abort(base::Abort::Cause::EndOfInput);  // end of input is no answer, even after a partial line
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string shown(std::string_view question) { return sanitize(question); }

}  // namespace

bool confirm(std::string_view question, bool default_answer, const PromptIo& io) {
  std::string ask = shown(question) + (default_answer ? " [Y/n]: " : " [y/N]: ");
  while (true) {
    put(io.out, ask);
    std::string reply = base::text::lower_ascii(base::text::strip(read_line(io.in)));
    if (reply.empty()) return default_answer;
    if (reply == "y" || reply == "yes") return true;
    if (reply == "n" || reply == "no") return false;
    put(io.out, "Error: invalid input\n");
  }
}

std::string prompt(std::string_view question, bool hide, const PromptIo& io) {
  std::string ask = shown(question) + ": ";
  while (true) {
    std::string reply;
    if (hide) {
      // Echo goes off before the question shows, so a key typed the moment it appears is
      // never echoed (nor thrown away with the input pending from before).
      EchoOff quiet(io.in);
      put(io.out, ask);
      reply = read_line(io.in);
    } else {
      put(io.out, ask);
      reply = read_line(io.in);
    }
    // The line feed the person typed was not echoed either.
    if (hide) put(io.out, "\n");
    if (!reply.empty()) return reply;
  }
}

}  // namespace term

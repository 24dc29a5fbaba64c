/*
 * Switches the terminal between its saved and raw modes and turns window-size, stop and continue
 * signals into events for a poll loop. RawMode copies its settings into globals so that the
 * handlers can give the terminal back before a stop and take it again afterwards. The handlers set
 * a flag and write a byte to a pipe, and SignalWatch exposes the pipe's read end and collects the
 * flags.
 */
#include "term/editor/tty.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string_view>

namespace term::editor {
namespace {

// Bracketed paste: the terminal puts markers around pasted text, which tells it from typed keys.
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";

// Signal handlers can reach only globals. One prompt holds the terminal at a time.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;
// Tells the handlers whether the terminal is in raw mode and theirs to switch.
volatile sig_atomic_t g_raw_active = 0;
int g_in = -1;
int g_out = -1;
termios g_saved {};
termios g_raw {};
struct sigaction g_old_winch {}, g_old_cont {}, g_old_tstp {};
bool g_tstp_installed = false;

void write_quietly(int fd, std::string_view bytes) {
  if (fd >= 0) [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
}

void wake() {
  char b = 1;
  write_quietly(g_pipe[1], std::string_view(&b, 1));
}

void on_winch(int) {
  // A handler can run between a failed call and the check of its errno, so the value is put back
  // on the way out.
  int saved = errno;
  g_resized = 1;
  wake();
  errno = saved;
}

void on_cont(int) {
  int saved = errno;
  // A job-control shell may have set its own modes while we were stopped.
  if (g_raw_active) {
    ::tcsetattr(g_in, TCSADRAIN, &g_raw);
    write_quietly(g_out, kPasteOn);
  }
  g_continued = 1;
  wake();
  errno = saved;
}

// Serves stops sent from outside, since raw mode delivers Ctrl-Z as a plain byte.
void on_tstp(int) {
  int saved = errno;
  if (g_raw_active) {
    ::tcsetattr(g_in, TCSADRAIN, &g_saved);
    write_quietly(g_out, kPasteOff);
  }
  // Only the default action really stops the process, so it is put in place for the raise and our
  // handler is restored afterwards.
  struct sigaction dfl {}, mine {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &mine);
  // A signal is blocked while its own handler runs; without unblocking it, the raise would stay
  // pending until the handler returned.
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, &old);
  ::raise(SIGTSTP);  // stops here until continued; SIGCONT's handler takes the terminal again
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);
  errno = saved;
}

void ensure_pipe() {
  // Made once for the process and left open, so each later SignalWatch uses the same pipe.
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  });
}

void install(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // Interrupted reads and writes resume by themselves; poll() still returns with EINTR.
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, old);
}

}  // namespace

RawMode::RawMode(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  // Input that is not a terminal returns before active_ is set, and the other methods then leave
  // the modes alone.
  if (!::isatty(in_fd) || ::tcgetattr(in_fd, &saved_) != 0) return;
  raw_ = saved_;
  // With ICRNL off, Enter arrives as a carriage return, distinct from Ctrl-J; with IXON off,
  // Ctrl-S and Ctrl-Q reach the editor. Output flags are not touched, so line feeds are treated as
  // before.
  raw_.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT | INPCK);
  // No line buffering or echo, and with ISIG off Ctrl-C and Ctrl-Z come in as bytes instead of
  // raising signals.
  raw_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw_.c_cflag |= CS8;
  // A read waits for at least one byte, with no timer.
  raw_.c_cc[VMIN] = 1;
  raw_.c_cc[VTIME] = 0;
  g_in = in_fd;
  g_out = out_fd;
  g_saved = saved_;
  g_raw = raw_;
  active_ = true;
  reapply();
}

RawMode::~RawMode() {
  if (!active_) return;
  // Cleared before the modes are restored, so a SIGCONT arriving in between cannot make the
  // terminal raw again.
  g_raw_active = 0;
  restore();
}

void RawMode::reapply() {
  if (!active_) return;
  ::tcsetattr(in_fd_, TCSADRAIN, &raw_);
  write_quietly(out_fd_, kPasteOn);
  g_raw_active = 1;
}

void RawMode::restore() {
  ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
  write_quietly(out_fd_, kPasteOff);
}

void RawMode::suspend() {
  if (active_) {
    // With the flag down, the stop and continue handlers leave the terminal alone; reapply() takes
    // it back once the process runs again. The stop goes to the whole process group, so the job's
    // other processes stop too.
    g_raw_active = 0;
    restore();
  }
  ::kill(0, SIGTSTP);
  reapply();
}

SignalWatch::SignalWatch() {
  ensure_pipe();
  // Drops flags left over from an earlier prompt.
  g_resized = 0;
  g_continued = 0;
  install(SIGWINCH, on_winch, &g_old_winch);
  install(SIGCONT, on_cont, &g_old_cont);
  // A program started with stops ignored (no job control) keeps ignoring them.
  struct sigaction current {};
  ::sigaction(SIGTSTP, nullptr, &current);
  g_tstp_installed = current.sa_handler != SIG_IGN;
  if (g_tstp_installed) install(SIGTSTP, on_tstp, &g_old_tstp);
}

SignalWatch::~SignalWatch() {
  ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  ::sigaction(SIGCONT, &g_old_cont, nullptr);
  // Put back only if it was replaced; otherwise g_old_tstp does not hold the current action.
  if (g_tstp_installed) ::sigaction(SIGTSTP, &g_old_tstp, nullptr);
}

int SignalWatch::fd() const { return g_pipe[0]; }

SignalWatch::Events SignalWatch::take() {
  // Many signals may have left many bytes, so the pipe is read until empty. The flags hold no
  // count: three resizes since the last call come out as one event.
  char buf[64];
  while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  Events e;
  e.resized = g_resized != 0;
  e.continued = g_continued != 0;
  g_resized = 0;
  g_continued = 0;
  return e;
}

}  // namespace term::editor

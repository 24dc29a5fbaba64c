/*
 * Runs one prompt at a time as an event loop over the keyboard, signals, completion answers and
 * text queued by other threads. Each read() builds a Session, which holds the terminal in raw mode
 * and redraws as events arrive, while the editor, the decoder and keys typed ahead live in the
 * reader and carry over to the next prompt. print_above() shares only the queue, the open flag and
 * the print pipe with that loop, under print_mutex_.
 */
#include "term/editor/terminal_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/exit.h"
#include "base/signals.h"
#include "term/editor/decoder.h"
#include "term/editor/layout.h"
#include "term/editor/screen.h"
#include "term/editor/tty.h"

namespace term::editor {
namespace {

using Clock = std::chrono::steady_clock;

// Writes all the bytes, going on after short writes and interruptions.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The descriptor is non-blocking and full: wait up to 100 ms for room instead of spinning.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;  // the terminal is gone; the next read says so
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The output may be redirected while the input is still a terminal, so both are asked before
// falling back to a width alone, with 0 rows.
WindowSize measure(const TerminalOptions& options) {
  if (auto size = window_size(options.out_fd)) return *size;
  if (auto size = window_size(options.in_fd)) return *size;
  return {terminal_width(options.out_fd), 0};
}

}  // namespace

// One prompt: holds the terminal from the first drawing to the last.
class TerminalLineReader::Session {
 public:
  Session(TerminalLineReader& reader, const Prompt& prompt)
      : reader_(reader),
        editor_(reader.editor_),
        prompt_(prompt),
        out_(reader.options_.out_fd),
        raw_(reader.options_.in_fd, reader.options_.out_fd) {
    ColorDepth depth = reader.options_.depth.value_or(color_depth(is_terminal(out_)));
    colour_ = depth >= ColorDepth::Standard;
    // Cursor movement is written anyway, so bold, dim and reverse may be too.
    depth_ = std::max(depth, ColorDepth::Mono);
    size_ = measure(reader.options_);
  }

  ReadResult run() {
    editor_.begin();
    draw();
    handle_keys();  // keys typed ahead of this prompt
    while (!editor_.outcome()) {
      // Looked at before each wait, so a stop signal that came during the last round is not slept
      // through.
      if (base::signals::interrupted()) {
        finish();
        throw base::Abort::interrupt();
      }
      wait_and_dispatch();
    }
    finish();
    return *editor_.outcome();
  }

  // Draws the line as it stays on the screen, without suggestion or menu, and leaves the cursor
  // below it.
  void finish() {
    Fragments right = ask_right();
    Buffer line = editor_.buffer();
    View view{prompt_.message, right, prompt_.styles, line, {}, nullptr};
    write_all(out_, writer_.finish(lay_out(view, size_, colour_), depth_));
  }

 private:
  void wait_and_dispatch() {
    const TerminalOptions& o = reader_.options_;
    // The last descriptor is there only to end the wait; run() then tests the interrupt itself.
    // poll() skips negative descriptors, so a print pipe that could not be made does no harm here.
    pollfd fds[5] = {{o.in_fd, POLLIN, 0},
                     {signals_.fd(), POLLIN, 0},
                     {editor_.completion_fd(), POLLIN, 0},
                     {reader_.print_pipe_[0], POLLIN, 0},
                     {base::signals::wake_fd(), POLLIN, 0}};
    int rc = ::poll(fds, 5, timeout_ms());
    if (rc < 0) return;  // EINTR: a signal; its pipe says which
    if (rc == 0) return on_timeout();
    // Signals go first, so the draws that follow already use the new window size.
    if (fds[1].revents) on_signals();
    if (fds[2].revents && editor_.collect_completion()) draw();
    if (fds[3].revents) print_queued();
    if (fds[0].revents) read_input();
  }

  // The nearer of two deadlines: with an escape timeout of 50 ms and a redraw due in 30 ms the
  // wait is 30 ms. With neither, -1 waits without end.
  int timeout_ms() const {
    long long ms = -1;
    if (reader_.decoder_.pending()) ms = reader_.options_.escape_timeout.count();
    if (prompt_.redraw_interval.count() > 0) {
      long long left = std::chrono::duration_cast<std::chrono::milliseconds>(next_redraw_ - Clock::now()).count();
      left = std::max<long long>(left, 0);
      ms = ms < 0 ? left : std::min(ms, left);
    }
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
  }

  void on_timeout() {
    if (reader_.decoder_.pending()) {
      for (Key& k : reader_.decoder_.flush()) reader_.typed_ahead_.push_back(std::move(k));
      handle_keys();
    }
    // The wait may have ended for the escape timeout alone, so the clock decides whether a redraw
    // is due.
    if (prompt_.redraw_interval.count() > 0 && Clock::now() >= next_redraw_) draw();
  }

  void on_signals() {
    SignalWatch::Events e = signals_.take();
    if (e.continued) {
      raw_.reapply();
      writer_.forget();  // the shell wrote meanwhile; draw afresh where the cursor is now
    }
    if (e.resized) size_ = measure(reader_.options_);
    if (e.continued || e.resized) draw();
  }

  void read_input() {
    char buf[4096];
    ssize_t n = ::read(reader_.options_.in_fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {  // input closed, or the terminal hung up
      editor_.end_of_input();
      return;
    }
    // An unfinished key sequence stays in the decoder, where timeout_ms() sees it as pending.
    for (Key& k : reader_.decoder_.feed(std::string_view(buf, static_cast<size_t>(n)))) {
      reader_.typed_ahead_.push_back(std::move(k));
    }
    handle_keys();
  }

  // Keys after the one that ends the line wait for the next prompt.
  void handle_keys() {
    // Noted before the queue is emptied: one draw at the end serves the whole batch, and none is
    // needed when there were no keys. Once the line has ended, run() draws the final frame
    // instead.
    bool any = !reader_.typed_ahead_.empty();
    while (!reader_.typed_ahead_.empty() && !editor_.outcome()) {
      Key key = std::move(reader_.typed_ahead_.front());
      reader_.typed_ahead_.pop_front();
      editor_.handle(key);
      if (editor_.take_bell()) write_all(out_, "\a");
      switch (editor_.take_request()) {
        case TerminalRequest::ClearScreen:
          write_all(out_, "\x1b[H\x1b[2J");
          // The cursor is now at the top left with nothing drawn, so the writer must not move up
          // from its old row.
          writer_.forget();
          break;
        case TerminalRequest::Suspend:
          // Leaves the cursor on a fresh row, so what the shell prints while we are stopped does
          // not overwrite the line.
          finish();
          raw_.suspend();
          writer_.forget();
          break;
        case TerminalRequest::None: break;
      }
    }
    if (any && !editor_.outcome()) draw();
  }

  void print_queued() {
    std::deque<std::string> texts;
    {
      // The pipe is drained and the queue taken under the lock that print_above() holds while it
      // queues and wakes, so no text can be left waiting without its byte.
      std::lock_guard lock(reader_.print_mutex_);
      char buf[64];
      while (::read(reader_.print_pipe_[0], buf, sizeof buf) > 0) {
      }
      texts.swap(reader_.to_print_);
    }
    // A byte can outlast its text when the previous read ended first and wrote the queue out
    // itself.
    if (texts.empty()) return;
    // Each text ends in a line feed, so the prompt is drawn again from a row of its own.
    std::string out = writer_.clear();
    for (const std::string& t : texts) out += t;
    write_all(out_, out);
    draw();
  }

  Fragments ask_right() const {
    if (!prompt_.right) return {};
    try {
      return prompt_.right();
    } catch (const std::exception&) {
      return {};  // a right prompt that fails is left out rather than ending the prompt
    }
  }

  void draw() {
    Fragments right = ask_right();
    std::u32string suggestion = editor_.suggestion();
    View view{prompt_.message, right, prompt_.styles, editor_.buffer(), suggestion, editor_.completion()};
    write_all(out_, writer_.draw(lay_out(view, size_, colour_), depth_));
    // Counted from the latest draw, whatever caused it, so typing puts the periodic redraw off.
    next_redraw_ = Clock::now() + prompt_.redraw_interval;
  }

  TerminalLineReader& reader_;
  Editor& editor_;
  const Prompt& prompt_;
  int out_;
  // Declared before signals_, so the saved and raw modes are in place before the handlers are
  // installed, and the handlers are removed before the terminal is restored.
  RawMode raw_;
  SignalWatch signals_;
  ScreenWriter writer_;
  ColorDepth depth_ = ColorDepth::Mono;
  bool colour_ = false;
  WindowSize size_;
  Clock::time_point next_redraw_;
};

TerminalLineReader::TerminalLineReader(EditorConfig config, TerminalOptions options)
    : editor_(std::move(config)), options_(options) {
  // Without a pipe, queued texts cannot wake the prompt; they come out when the read ends.
  if (::pipe2(print_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) print_pipe_[0] = print_pipe_[1] = -1;
}

TerminalLineReader::~TerminalLineReader() {
  for (int fd : print_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

ReadResult TerminalLineReader::read(const Prompt& prompt) {
  base::signals::install();  // so a stop signal gives the terminal back rather than killing us raw
  {
    std::lock_guard lock(print_mutex_);
    open_ = true;
  }
  // Declared before the session and so destroyed after it: the terminal is back in its own mode
  // when leftover texts are written. Clearing open_ under the same lock sends later texts straight
  // out, behind those.
  struct Close {
    TerminalLineReader& r;
    ~Close() {
      std::lock_guard lock(r.print_mutex_);
      r.open_ = false;
      for (const std::string& t : r.to_print_) write_all(r.options_.out_fd, t);
      r.to_print_.clear();
    }
  } close{*this};
  Session session(*this, prompt);
  try {
    return session.run();
  } catch (const base::Abort& e) {
    // For an interrupt, run() has already drawn the last frame, and a second one would repeat the
    // prompt.
    if (!e.interrupted()) session.finish();
    throw;
  } catch (...) {
    session.finish();
    throw;
  }
}

void TerminalLineReader::print_above(std::string_view text) {
  std::string copy(text);
  if (copy.empty() || copy.back() != '\n') copy += '\n';
  std::lock_guard lock(print_mutex_);
  if (!open_) {
    write_all(options_.out_fd, copy);
    return;
  }
  to_print_.push_back(std::move(copy));
  char b = 1;
  // A full pipe may refuse the byte, which does not matter: the bytes already in it wake the loop.
  if (print_pipe_[1] >= 0) [[maybe_unused]] auto n = ::write(print_pipe_[1], &b, 1);
}

}  // namespace term::editor

#include "dashboard/key_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>

#include "base/error.h"
#include "base/threads.h"
#include "dashboard/constants.h"
#include "dashboard/failures.h"

namespace dashboard {

namespace {

constexpr char ESC = '\x1b';
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr auto GIVE_UP_AFTER = std::chrono::seconds(1);

std::string key_of_byte(unsigned char c) {
  return c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(REPLACEMENT);
}

}  // namespace

void KeyQueue::push(std::string key) {
  std::lock_guard lock(mutex_);
  keys_.push_back(std::move(key));
}

std::optional<std::string> KeyQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

struct KeyReader::Shared {
  explicit Shared(Options o) : options(o) {
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  }
  ~Shared() {
    for (int fd : wake) {
      if (fd >= 0) ::close(fd);
    }
  }

  /// Waits up to `wait` for a key; false when none came or the reader is to stop.
  bool readable(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{options.fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    int rc = ::poll(fds, wake[0] >= 0 ? 2 : 1, static_cast<int>(wait.count()));
    if (rc < 0) {
      if (errno == EINTR) return false;
      base::throw_os_error("waiting for a key", errno);
    }
    if (stop.load()) return false;
    if (fds[0].revents & POLLIN) return true;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) ended = true;
    return false;
  }

  /// Up to `n` bytes of what is there; "" at the end of input.
  std::string read_bytes(size_t n) {
    char buf[2];
    while (true) {
      ssize_t got = ::read(options.fd, buf, n);
      if (got > 0) return std::string(buf, static_cast<size_t>(got));
      if (got == 0) {
        ended = true;
        return "";
      }
      if (errno != EINTR && errno != EAGAIN) base::throw_os_error("reading a key", errno);
    }
  }

  void after_escape() {
    if (!readable(options.escape)) {
      if (!ended && !stop.load()) queue.push(std::string(1, ESC));
      return;
    }
    std::string rest = read_bytes(2);
    if (ended) return;
    queue.push(rest == "[A" ? "k" : rest == "[B" ? "j" : "");
  }

  void run() {
    while (!stop.load() && !ended) {
      // Leaving writes to the wake pipe, so with one the wait needs no time limit.
      if (!readable(wake[0] >= 0 ? std::chrono::milliseconds(-1) : options.poll)) continue;
      std::string byte = read_bytes(1);
      if (ended) return;
      if (byte[0] == ESC) {
        after_escape();
      } else {
        queue.push(key_of_byte(static_cast<unsigned char>(byte[0])));
      }
    }
  }

  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    finished.notify_all();
  }

  Options options;
  KeyQueue queue;
  std::atomic<bool> stop{false};
  bool ended = false;  // the reader thread's own: the terminal went away
  int wake[2] = {-1, -1};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

KeyReader::KeyReader(Options options) : shared_(std::make_shared<Shared>(options)) {
  termios attrs{};
  if (::tcgetattr(options.fd, &attrs) != 0) return;  // no terminal: no keys, nothing to restore
  termios cbreak = attrs;
  cbreak.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  cbreak.c_cc[VMIN] = 1;
  cbreak.c_cc[VTIME] = 0;
  if (::tcsetattr(options.fd, TCSAFLUSH, &cbreak) != 0) return;
  saved_ = attrs;
  try {
    auto shared = shared_;
    thread_ = base::threads::spawn(
        std::string(KEYS_THREAD_NAME), [shared] { shared->run(); shared->finish(); },
        [shared](std::exception_ptr failure) {
          if (shared->options.on_failure) shared->options.on_failure(describe(failure));
          shared->finish();
        });
  } catch (...) {
    leave_cbreak();
    throw;
  }
}

KeyReader::~KeyReader() {
  shared_->stop.store(true);
  if (shared_->wake[1] >= 0) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(shared_->wake[1], &b, 1);
  }
  if (thread_.joinable()) {
    std::unique_lock lock(shared_->mutex);
    bool done = shared_->finished.wait_for(lock, GIVE_UP_AFTER, [this] { return shared_->done; });
    lock.unlock();
    if (done) {
      thread_.join();
    } else {
      thread_.detach();  // it holds its own share of what it uses
    }
  }
  leave_cbreak();
}

void KeyReader::leave_cbreak() {
  if (!saved_) return;
  termios saved = *saved_;
  saved_.reset();
  ::tcsetattr(shared_->options.fd, TCSADRAIN, &saved);
}

KeyQueue& KeyReader::queue() { return shared_->queue; }

}  // namespace dashboard

// The key reader on a pseudo-terminal the test opens itself: what each key sequence queues,
// and the terminal's mode during and after.
#include "dashboard/key_reader.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace dashboard {
namespace {

using namespace std::chrono_literals;

class Pty {
 public:
  Pty() {
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) ADD_FAILURE() << "openpty failed";
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  void type(std::string_view bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  termios mode() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
  int master = -1;
  int slave = -1;
};

/// The next `n` keys, waiting at most five seconds for them.
std::vector<std::string> next_keys(KeyQueue& queue, size_t n) {
  std::vector<std::string> keys;
  auto give_up = std::chrono::steady_clock::now() + 5s;
  while (keys.size() < n && std::chrono::steady_clock::now() < give_up) {
    if (auto key = queue.try_pop()) {
      keys.push_back(*key);
    } else {
      std::this_thread::sleep_for(2ms);
    }
  }
  EXPECT_EQ(keys.size(), n) << "keys did not arrive";
  return keys;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(KeyReader, TurnsKeySequencesIntoKeys) {
  Pty pty;
  KeyReader reader({.fd = pty.slave});
  struct Case {
    const char* typed;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"j", {"j"}},
      {"\x1b[A", {"k"}},
      {"\x1b[B", {"j"}},
      {"\x1b", {"\x1b"}},
      {"\x1b[C", {""}},
      {"\x1b[1;5A", {"", ";", "5", "A"}},
      {"\x1bq", {""}},
      {"é", {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}},
      {"\x04", {"\x04"}},
      {"\r", {"\n"}},  // the terminal's own carriage-return mapping stays on
  };
  for (const Case& c : cases) {
    pty.type(c.typed);
    EXPECT_EQ(next_keys(reader.queue(), c.keys.size()), c.keys) << c.typed;
  }
}

TEST(KeyReader, CbreakWhileOpenAndTheSavedModeBackAfter) {
  Pty pty;
  termios before = pty.mode();
  {
    KeyReader reader({.fd = pty.slave});
    termios during = pty.mode();
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_TRUE(during.c_lflag & ISIG);  // Ctrl-C stays a signal
    EXPECT_TRUE(during.c_oflag & OPOST);
    EXPECT_EQ(during.c_cc[VMIN], 1);
  }
  EXPECT_TRUE(same_mode(pty.mode(), before));
}

TEST(KeyReader, OffATerminalNothingArrivesAndNothingChanges) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    KeyReader reader({.fd = fds[0]});
    ASSERT_EQ(::write(fds[1], "q", 1), 1);
  }
  char c = 0;
  EXPECT_EQ(::read(fds[0], &c, 1), 1);  // no reader ever took the byte
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace dashboard

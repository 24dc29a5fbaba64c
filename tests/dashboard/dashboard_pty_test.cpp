// `tovrin ui` on a pseudo-terminal against the fake Kaggle server: the keys work, execute is
// handed the terminal and gives it back, and the terminal is restored when the dashboard ends.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "base/text.h"
#include "service/service_fixture.h"
#include "support/pty.h"
#include "support/temp_dir.h"
#include "term/screen.h"

namespace {

using service_test::numbered_events;
using testing_support::FakeKaggle;
using testing_support::PtyOptions;
using testing_support::PtySession;

// The modes a new pseudo-terminal starts in. Read from the session's own terminal after the
// spawn, they could already be the dashboard's, as the child may run first.
termios fresh_terminal_modes() {
  int master = -1, slave = -1;
  termios modes{};
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    ::tcgetattr(master, &modes);
    ::close(slave);
    ::close(master);
  }
  return modes;
}

TEST(DashboardOnATerminal, KeysWorkAndTheTerminalIsRestored) {
  FakeKaggle kaggle;
  kaggle.add_kernel({.ref = "tester/alpha", .states = {"RUNNING"}, .log_events = numbered_events(3)});
  kaggle.add_kernel({.ref = "tester/beta", .states = {"COMPLETE"}});
  testing_support::TempDir dirs;
  std::filesystem::create_directory(dirs / "project");  // no kernel-metadata.json: nothing attached yet

  PtyOptions options{.columns = 100, .rows = 30};
  options.env = {{"TOVRIN_CONFIG_DIR", (dirs / "config").string()}, {"TOVRIN_DATA_DIR", (dirs / "data").string()}};
  for (const auto& [name, value] : kaggle.env()) options.env[name] = value;
  const termios before = fresh_terminal_modes();
  auto ui = PtySession::spawn({TOVRIN_BINARY, "ui", "--dir", (dirs / "project").string()}, options);

  ui->wait_for("notebooks (2)");
  ui->wait_for("GPU 29.0/30.0h left");
  ui->wait_for("tester   project: project");
  ui->send("\r");  // attach the highlighted first row
  ui->wait_for("logs — tester/alpha");
  ui->wait_for("line 3");
  ui->send("f");
  ui->wait_for("(paused)");
  ui->send("\x1b[B");  // down arrow
  ui->wait_until([](const auto& s) { return s.text().find("│ >  tester/beta") != std::string::npos; }, "the highlight on beta");

  ui->send("x");  // execute on the plain terminal: the folder is no project, so it ends at once
  ui->wait_for("Press Enter to return to the dashboard…");
  ui->wait_for("exit ");
  ui->send("\r");
  ui->wait_until(
      [](const auto& s) {
        return s.text().find("Press Enter") == std::string::npos && s.text().find("│ >  tester/beta") != std::string::npos;
      },
      "the dashboard back on the same selection");

  ui->send("q");
  EXPECT_EQ(ui->wait_exit(), 0);
  EXPECT_TRUE(base::text::ends_with(ui->output(), term::SCREEN_LEAVE)) << ui->output().substr(ui->output().size() - 40);
  termios after{};
  ::tcgetattr(ui->master(), &after);
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

}  // namespace

// Log lines written to hurt a terminal — clipboard writes, title changes, cursor jumps, device
// queries whose answers would arrive as typed keys, 8-bit controls — sent by the fake Kaggle
// through every way a log reaches a person: execute, logs, the shell and the dashboard. The
// raw bytes the pseudo-terminal received must hold none of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "e2e/samples.h"
#include "e2e/shell_prompt.h"
#include "support/fake_kaggle.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::FakeKaggle;
using testing_support::PtySession;
using testing_support::VirtualScreen;

constexpr const char* HOSTILE_REF = "tester/hostile";

struct Hostile {
  const char* name;
  std::string sequence;
  std::string needle;  ///< what must never reach the terminal; "" when only the C1 check applies
};

const std::vector<Hostile>& hostile_sequences() {
  static const std::vector<Hostile> rows = {
      {"OSC 52 clipboard write", "\x1b]52;c;cm0gLXJmIH4K\x07", "\x1b]52"},
      {"title change ended by BEL", "\x1b]0;owned-title\x07", "\x1b]0;owned"},
      {"title change ended by ST", "\x1b]2;owned-title\x1b\\", "\x1b]2;owned"},
      {"hyperlink", "\x1b]8;;http://evil.example/\x1b\\click\x1b]8;;\x1b\\", "\x1b]8;"},
      {"cursor position", "\x1b[4242;4242H", "\x1b[4242;4242H"},
      {"cursor up", "\x1b[4242A", "\x1b[4242A"},
      {"scroll region", "\x1b[4242;4243r", "\x1b[4242;4243r"},
      {"save cursor", "\x1b" "7", "\x1b" "7"},
      {"full reset", "\x1b" "c", "\x1b" "c"},
      {"device status report", "\x1b[6n", "\x1b[6n"},
      {"primary device attributes", "\x1b[c", "\x1b[c"},
      {"secondary device attributes", "\x1b[>c", "\x1b[>c"},
      {"window report", "\x1b[21t", "\x1b[21t"},
      {"DCS request status string", "\x1bP$qm\x1b\\", "\x1bP"},
      {"DCS capability query", "\x1bP+q544e\x1b\\", "\x1bP+q"},
      {"APC string", "\x1b_owned\x1b\\", "\x1b_"},
      {"8-bit CSI as UTF-8", "\xc2\x9b" "6n", ""},
      {"8-bit OSC as UTF-8", "\xc2\x9d" "52;c;AAAA\xc2\x9c", ""},
      {"8-bit DCS as UTF-8", "\xc2\x90+q544e\xc2\x9c", ""},
      {"colour hiding an OSC", "\x1b[31m\x1b]52;c;AAAA\x07red", "\x1b]52"},
  };
  return rows;
}

// One log line per sequence between visible marks, then a last line to wait for.
std::vector<Json> hostile_log() {
  std::vector<Json> events;
  int n = 0;
  for (const auto& h : hostile_sequences()) {
    std::string text = "mark" + std::to_string(++n) + "<" + h.sequence + ">\n";
    events.push_back({{"stream_name", "stdout"}, {"time", 1.0}, {"data", text}});
  }
  events.push_back({{"stream_name", "stdout"}, {"time", 2.0}, {"data", "hostile-log-end\n"}});
  return events;
}

// Every hostile sequence absent from what the terminal received, and no C1 control in any
// form: a raw byte 0x80..0x9F that is no part of a UTF-8 character, or U+0080..U+009F.
// (A JSON log can only carry the latter.)
void expect_nothing_hostile(const std::string& raw, const char* front_end) {
  SCOPED_TRACE(front_end);
  for (const auto& h : hostile_sequences()) {
    if (!h.needle.empty()) {
      EXPECT_EQ(raw.find(h.needle), std::string::npos) << h.name;
    }
  }
  EXPECT_TRUE(base::text::valid_utf8(raw)) << "a raw 8-bit control reached the terminal";
  for (size_t i = 0; i + 1 < raw.size(); ++i) {
    auto lead = static_cast<unsigned char>(raw[i]), next = static_cast<unsigned char>(raw[i + 1]);
    if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) ADD_FAILURE() << "a C1 control at byte " << i;
  }
}

class HostileTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    kaggle.add_kernel({.ref = HOSTILE_REF,
                       .title = "Hostile \x1b]0;owned-title\x07 kernel",
                       .states = {"RUNNING", "COMPLETE"},
                       .log_events = hostile_log()});
    fs::create_directories(dir / "proj");
    dir.write("proj/kernel-metadata.json", e2e::notebook_metadata(HOSTILE_REF, "Hostile", "run.ipynb"));
    dir.write("proj/run.ipynb", R"({"cells": [], "metadata": {}, "nbformat": 4, "nbformat_minor": 5})");
  }
  std::unique_ptr<PtySession> open(std::vector<std::string> args) {
    return e2e::open_tovrin(dir, std::move(args), {.columns = 120, .rows = 40, .cwd = dir / "proj"}, kaggle.env());
  }
  testing_support::TempDir dir;
  FakeKaggle kaggle;
};

TEST_F(HostileTerminal, OneShotCommandsShowTheLogWithoutItsControls) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"execute", {"execute", "--timeout", "20", "--interval", "1", "--no-pull"}},
      {"logs", {"logs", HOSTILE_REF}},
      {"logs --follow", {"logs", HOSTILE_REF, "--follow"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = open(row.args);
    ASSERT_TRUE(s->wait_for("hostile-log-end"));
    EXPECT_TRUE(s->wait_for("mark1<"));
    EXPECT_EQ(s->wait_exit(), 0) << s->screen().text();
    expect_nothing_hostile(s->output(), row.name);
  }
}

TEST_F(HostileTerminal, TheShellShowsTheLogWithoutItsControls) {
  auto s = open({});
  ASSERT_TRUE(e2e::wait_empty_prompt(*s));
  s->send_line(std::string("logs ") + HOSTILE_REF);
  ASSERT_TRUE(s->wait_for("hostile-log-end"));
  s->send_line("exit");
  s->wait_exit();
  expect_nothing_hostile(s->output(), "shell");
}

TEST_F(HostileTerminal, TheDashboardShowsTheLogWithoutItsControls) {
  auto s = open({"ui", "--dir", (dir / "proj").string()});
  ASSERT_TRUE(s->wait_for("notebooks (1)"));
  s->send("\r");  // attach the only row
  ASSERT_TRUE(s->wait_for("hostile-log-end"));
  s->send("q");
  EXPECT_EQ(s->wait_exit(), 0);
  expect_nothing_hostile(s->output(), "dashboard");
}

}  // namespace

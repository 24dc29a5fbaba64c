// A hostile run's log through every way it is shown and kept, by the built binary: each
// credential present and any token of Kaggle's shape, printed cut across 2, 3 and 10 events with
// what a terminal does not draw at every cut, stays hidden in `logs`, `--json logs`, `logs
// --follow`, execute's live log and the log saved beside the outputs, each row where the run
// printed it; a byte that is no UTF-8 costs its character alone; an output whose name is no
// UTF-8 costs its file alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "e2e/samples.h"
#include "support/credential_samples.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CredentialForm;
using testing_support::FakeKaggle;
using testing_support::ProcessResult;

// Stands in the events for a byte that is no UTF-8, which the fake sends in its place.
const std::string NO_UTF8 = "<no-utf8>";
const std::string REPLACEMENT = "\ufffd";

const std::string KEY = testing_support::made_up_hex(32, 7);

struct Case {
  std::string credential;
  std::vector<std::string> events;
  std::vector<std::string> rows;  // as the live log shows them: one an event, none for one hidden whole
  std::string line;               // as the log shows it
};

// What the cases put at the cuts of a credential, in turn.
struct Filling {
  std::string name;
  std::vector<std::string> things;
};

// Each thing a terminal does not draw alone: with `raw_bytes`, only a byte that is no UTF-8;
// else everything else.
std::vector<Filling> singles(bool raw_bytes) {
  std::vector<Filling> out;
  for (auto [name, inside] : testing_support::undrawn()) {
    if ((inside == "\xff") != raw_bytes) continue;
    out.push_back({name, {inside == "\xff" ? NO_UTF8 : inside}});
  }
  return out;
}

// Two different things a terminal does not draw, in turn.
std::vector<Filling> pairs() {
  std::vector<Filling> out;
  for (const testing_support::UndrawnPair& pair : testing_support::undrawn_pairs()) {
    out.push_back({pair.name, {pair.first, pair.second}});
  }
  return out;
}

// Every credential form with each filling at its cuts, in 2, 3 and 10 events; the places cut
// turn with the case, so that the table reaches every one.
std::vector<Case> cases(const std::vector<CredentialForm>& forms, const std::vector<Filling>& fillings) {
  std::vector<Case> out;
  for (const CredentialForm& form : forms) {
    for (const Filling& filling : fillings) {
      for (std::size_t parts : {2u, 3u, 10u}) {
        const std::size_t n = out.size(), step = form.text.size() / parts;
        // Each case ends what string sequence its fillings began (ST, in both forms: some
        // terminals end a DCS at "ESC \\" alone), which a terminal would otherwise run on
        // through the cases after it.
        const std::string head = "case " + std::to_string(n) + ": ", tail = " end " + std::to_string(n) + "\xc2\x9c\x1b\\";
        Case c{.credential = form.text, .events = {head}, .rows = {head + "***"}, .line = head + "***" + tail};
        std::size_t from = 0;
        for (std::size_t k = 1; k < parts; ++k) {
          const std::size_t at = k * step - n % step;
          c.events.back() += form.text.substr(from, at - from) + filling.things[(k - 1) % filling.things.size()];
          c.events.emplace_back();
          from = at;
        }
        c.events.back() += form.text.substr(from) + tail + "\n";
        c.rows.push_back(tail);
        out.push_back(std::move(c));
      }
    }
  }
  return out;
}

// `text` without what the cases put inside the credentials: what is left shows no six
// characters in a row of any of them.
bool shows_a_credential(std::string text, const std::vector<Case>& all) {
  std::vector<std::string> inserted;
  for (const auto& [name, inside] : testing_support::undrawn()) inserted.push_back(inside);
  for (const testing_support::UndrawnPair& pair : testing_support::undrawn_pairs()) {
    inserted.push_back(pair.first);
    inserted.push_back(pair.second);
  }
  // The longest first: a thing that holds another goes whole.
  std::ranges::sort(inserted, std::greater{}, &std::string::size);
  for (const std::string& inside : inserted) {
    for (std::size_t at = text.find(inside); !inside.empty() && at != std::string::npos; at = text.find(inside, at)) {
      text.erase(at, inside.size());
    }
  }
  for (const CredentialForm& form : testing_support::credential_forms("tester", KEY)) {
    for (std::size_t at = 0; at + 6 <= form.text.size(); ++at) {
      if (text.find(form.text.substr(at, 6)) != std::string::npos) return true;
    }
  }
  (void)all;
  return false;
}

class HostileLogsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<CredentialForm> forms = testing_support::credential_forms("tester", KEY);
    token_ = forms.back().text;  // a token of another shape, in use from its file
    kaggle.add_access_token("tester", token_);
    home.write(".kaggle/access_token", token_ + "\n");
    fs::permissions(home / ".kaggle/access_token", fs::perms::owner_read | fs::perms::owner_write);
    forms_ = forms;
    use(false);
    home.write("proj/kernel-metadata.json", e2e::notebook_metadata("tester/hostile", "Hostile", "run.ipynb"));
    home.write("proj/run.ipynb", e2e::NOTEBOOK);
  }
  /// Signed in with the token, the legacy pair still set beside it.
  std::map<std::string, std::optional<std::string>> env() const {
    auto env = testing_support::private_home_env(home.path(), kaggle.env());
    env["COLUMNS"] = "200";
    env["KAGGLE_API_TOKEN"] = std::nullopt;
    env["KAGGLE_USERNAME"] = "tester";
    env["KAGGLE_KEY"] = KEY;
    return env;
  }
  ProcessResult tovrin(const std::vector<std::string>& args) {
    return testing_support::run_tovrin(args, {.env = env(), .cwd = home / "proj", .timeout_seconds = 120});
  }
  /// The log the run prints: the cases, with bytes that are no UTF-8 or without, and a line
  /// holding such a byte or not; with `mixed`, two different things at the cuts in turn.
  void use(bool raw_bytes, bool mixed = false) {
    raw_bytes_ = raw_bytes;
    all_ = cases(forms_, mixed ? pairs() : singles(raw_bytes));
    events_.clear();
    for (const Case& c : all_) {
      for (const std::string& text : c.events) events_.push_back(e2e::event(text));
    }
    events_.push_back(e2e::event(raw_bytes ? "raw " + NO_UTF8 + " byte\n" : "plain line\n"));
  }
  /// The log's lines as `logs` prints them.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Case& c : all_) out.push_back(c.line);
    out.push_back(raw_bytes_ ? "raw " + REPLACEMENT + " byte" : "plain line");
    return out;
  }
  /// Each output `logs` gives: every row as the run printed it, no credential shown.
  void check_logs(const std::string& ref) {
    ProcessResult logs = tovrin({"logs", ref});
    ASSERT_EQ(logs.status, 0) << logs.err;
    std::vector<std::string> rows = lines();
    rows.emplace_back();
    EXPECT_EQ(base::text::split(logs.out, "\n"), rows);
    EXPECT_FALSE(shows_a_credential(logs.out + logs.err, all_));

    ProcessResult json = tovrin({"--json", "logs", ref});
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<std::string> json_lines;
    for (const std::string& row : base::text::split(json.out, "\n")) {
      if (row.empty()) continue;
      const base::Json doc = base::json::parse(row);
      if (doc.contains("line")) json_lines.push_back(doc["line"].get<std::string>());
    }
    EXPECT_EQ(json_lines, lines());
    EXPECT_FALSE(shows_a_credential(json.out + json.err, all_));

    // The live log: an event a row, no row holding what another hides, and none for an event
    // hidden whole.
    ProcessResult follow = tovrin({"logs", ref, "--follow"});
    ASSERT_EQ(follow.status, 0) << follow.err;
    std::string shown;
    for (const Case& c : all_) {
      for (const std::string& row : c.rows) shown += row + "\n";
    }
    EXPECT_TRUE(follow.out.starts_with(shown + lines().back() + "\n")) << follow.out.substr(0, 2000);
    EXPECT_FALSE(shows_a_credential(follow.out + follow.err, all_));
  }
  /// What execute shows of the run and the log it saves beside the outputs.
  void check_execute() {
    kaggle.set_new_kernel_run({.states = {"RUNNING", "COMPLETE"}, .log_events = events_, .sent_as = {{NO_UTF8, "\xff"}},
                               .outputs = {{.name = "model.txt", .bytes = "weights"}}});
    ProcessResult execute = tovrin({"execute", "--interval", "1", "--timeout", "90"});
    ASSERT_EQ(execute.status, 0) << execute.out << execute.err;
    EXPECT_FALSE(shows_a_credential(execute.out + execute.err, all_));
    for (const Case& c : all_) EXPECT_TRUE(e2e::has(execute.out, c.rows.front() + "\n")) << c.rows.front();
    EXPECT_TRUE(e2e::has(execute.out, lines().back() + "\n"));
    // The saved log keeps Kaggle's form: a list of events, whose texts are the log's.
    fs::path saved;
    for (const auto& entry : fs::recursive_directory_iterator(home / "data")) {
      if (entry.path().extension() == ".log") saved = entry.path();
    }
    ASSERT_FALSE(saved.empty());
    const std::string kept = base::file::read(saved);
    EXPECT_FALSE(shows_a_credential(kept, all_));
    std::string text;
    for (const base::Json& event : base::json::parse(base::text::to_valid_utf8(kept))) text += event.value("data", "");
    std::string expected;
    for (const std::string& line : lines()) expected += line + "\n";
    EXPECT_EQ(text, expected);
  }

  testing_support::TempDir home;
  FakeKaggle kaggle;
  std::string token_;
  std::vector<Case> all_;
  std::vector<base::Json> events_;
  std::vector<CredentialForm> forms_;
  bool raw_bytes_ = false;
};

// What a terminal does not draw at every cut: the key, its Basic form and the token in use are
// hidden as a token of Kaggle's shape is, in short pieces; a control inside the key is no cut in
// the JSON the log came in.
TEST_F(HostileLogsE2E, EveryCredentialStaysHiddenInEveryOutputAndEveryRowStays) {
  kaggle.add_kernel({.ref = "tester/hostile", .states = {"COMPLETE"}, .log_events = events_});
  check_logs("tester/hostile");
}

// Bytes that are no UTF-8, inside credentials and on a line of their own: each costs its
// character, and the rest of the log, masked, is shown.
TEST_F(HostileLogsE2E, AByteThatIsNoUtf8CostsItsCharacterAlone) {
  use(true);
  kaggle.add_kernel({.ref = "tester/raw", .states = {"COMPLETE"}, .log_events = events_, .sent_as = {{NO_UTF8, "\xff"}}});
  check_logs("tester/raw");
}

// Two different things at the cuts in turn, one a screen reads whole while a file shows its
// text, the other swallowing characters on a screen that a file shows: neither reading alone
// shows the credential, and none shows.
TEST_F(HostileLogsE2E, EveryCredentialStaysHiddenWithAMixOfUndrawnThingsInside) {
  use(false, true);
  kaggle.add_kernel({.ref = "tester/mixed", .states = {"COMPLETE"}, .log_events = events_});
  check_logs("tester/mixed");
}

TEST_F(HostileLogsE2E, ExecutesLiveLogAndTheSavedLogHideEveryCredential) { check_execute(); }

TEST_F(HostileLogsE2E, ExecutesLiveLogAndTheSavedLogWithBytesThatAreNoUtf8) {
  use(true);
  check_execute();
}

// The key's first digit before a string sequence that one reading leaves open, then 3,000 rows,
// more than two waits' worth: only the digit is hidden, and every row is shown as the run
// printed it in `logs`, `--json logs`, the live log and the log saved beside the outputs. The
// same with the rows in the digit's own event and the key's rest after the sequence's end in
// the next: the wait counts inside an event too, and the rest is hidden as it comes.
TEST_F(HostileLogsE2E, PastTheWaitOnlyWhatMayBeginACredentialIsHiddenInEveryOutput) {
  const std::string opening = "epoch " + KEY.substr(0, 1) + "\x1bPq\a";
  std::vector<std::string> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back("row " + std::to_string(i) + ": loss 0.1234 - accuracy 0.9876");
  auto lines_of = [](const std::string& out) {
    std::vector<std::string> split = base::text::split(out, "\n");
    if (!split.empty() && split.back().empty()) split.pop_back();
    return split;
  };
  for (const bool one_event : {false, true}) {
    SCOPED_TRACE(one_event ? "the rows in one event" : "a row an event");
    const std::string ref = one_event ? "tester/waits-one" : "tester/waits", name = ref.substr(7);
    std::vector<base::Json> events = {e2e::event(opening)};
    for (const std::string& row : rows) {
      if (one_event) {
        events.front() = e2e::event(events.front()["data"].get<std::string>() + row + "\n");
      } else {
        events.push_back(e2e::event(row + "\n"));
      }
    }
    std::vector<std::string> lines = rows;
    lines.front() = "epoch ***\x1bPq\a" + lines.front();
    std::vector<std::string> follow_rows = rows;
    follow_rows.insert(follow_rows.begin(), "epoch ***\x1bPq\a");
    if (one_event) {
      events.push_back(e2e::event("\x1b\\" + KEY.substr(1) + " end\n"));
      lines.push_back("\x1b\\ end");
      follow_rows = lines;
    }
    kaggle.add_kernel({.ref = ref, .states = {"COMPLETE"}, .log_events = events,
                       .outputs = {{.name = "model.txt", .bytes = "weights"}}});

    ProcessResult logs = tovrin({"logs", ref});
    ASSERT_EQ(logs.status, 0) << logs.err;
    EXPECT_EQ(lines_of(logs.out), lines);
    ProcessResult json = tovrin({"--json", "logs", ref});
    ASSERT_EQ(json.status, 0) << json.err;
    std::vector<std::string> json_lines;
    for (const std::string& row : lines_of(json.out)) {
      const base::Json doc = base::json::parse(row);
      if (doc.contains("line")) json_lines.push_back(doc["line"].get<std::string>());
    }
    EXPECT_EQ(json_lines, lines);
    ProcessResult follow = tovrin({"logs", ref, "--follow"});
    ASSERT_EQ(follow.status, 0) << follow.err;
    EXPECT_EQ(lines_of(follow.out), follow_rows);

    ProcessResult pull = tovrin({"pull", ref, "--output-dir", (home / name).string()});
    ASSERT_EQ(pull.status, 0) << pull.err;
    std::string text;
    for (const base::Json& event : base::json::parse(base::file::read(home / name / (name + ".log")))) text += event.value("data", "");
    EXPECT_EQ(text, base::text::join(lines, "\n") + "\n");
  }
}

// What Python's json writes and no strict reader reads, and escapes that are none, each in one
// event: half of a surrogate pair (a byte it could not decode), an unescaped control, NaN, an
// escape that is none, a short one, a byte that is no UTF-8 inside one, a name given twice, a
// token beside the text. Each costs its characters alone, in `logs`, `--json logs`, the live log
// and the saved log, a token around it hidden all the same.
TEST_F(HostileLogsE2E, WhatNoStrictReaderReadsCostsItsCharactersAlone) {
  const std::string token = testing_support::credential_forms().front().text;
  const std::string a = token.substr(0, 20), b = token.substr(20);
  const std::vector<std::pair<std::string, std::string>> odd = {
      {"A " + a + "\\udcff" + b + " Z\\n", "A *** Z"},
      {"A \\udcff Z\\n", "A " + REPLACEMENT + " Z"},
      {"A " + a + "\x01" + b + " Z\\n", "A *** Z"},
      {"A " + token + " Z\\n\",\"time\":NaN,\"x\":\"", "A *** Z"},
      {"x \\x41 y\\n", "x " + REPLACEMENT + "41 y"},
      {"p \\u12 q\\n", "p " + REPLACEMENT + " q"},
      {"A " + a + "\\u00\xff" "1" + b + " Z\\n", "A *** Z"},
      {"ok\\n\",\"extra\":\"" + token, "ok"},
      {token + " hidden?\\n\",\"data\":\"last of two\\n", "last of two"},
  };
  std::vector<base::Json> events;
  std::vector<std::pair<std::string, std::string>> sent_as;
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < odd.size(); ++i) {
    const std::string marker = "<odd " + std::to_string(i) + ">";
    events.push_back(e2e::event(marker));
    // As an event stands on the live stream, and inside the finished log's text, escaped again.
    const std::string& inner = odd[i].first;
    std::string escaped;
    for (char c : inner) escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    sent_as.push_back({"\"" + marker + "\"", "\"" + inner + "\""});
    sent_as.push_back({"\\\"" + marker + "\\\"", "\\\"" + escaped + "\\\""});
    rows.push_back(odd[i].second);
  }
  events.push_back(e2e::event("last\n"));
  rows.push_back("last");
  kaggle.add_kernel({.ref = "tester/odd", .states = {"COMPLETE"}, .log_events = events, .sent_as = sent_as,
                     .outputs = {{.name = "model.txt", .bytes = "weights"}}});
  auto lines_of = [](const std::string& out) {
    std::vector<std::string> lines = base::text::split(out, "\n");
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
  };

  ProcessResult logs = tovrin({"logs", "tester/odd"});
  ASSERT_EQ(logs.status, 0) << logs.err;
  EXPECT_EQ(lines_of(logs.out), rows);
  ProcessResult json = tovrin({"--json", "logs", "tester/odd"});
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> json_lines;
  for (const std::string& row : lines_of(json.out)) {
    const base::Json doc = base::json::parse(row);
    if (doc.contains("line")) json_lines.push_back(doc["line"].get<std::string>());
  }
  EXPECT_EQ(json_lines, rows);
  ProcessResult follow = tovrin({"logs", "tester/odd", "--follow"});
  ASSERT_EQ(follow.status, 0) << follow.err;
  EXPECT_EQ(lines_of(follow.out), rows);

  ProcessResult pull = tovrin({"pull", "tester/odd", "--output-dir", (home / "pulled").string()});
  ASSERT_EQ(pull.status, 0) << pull.err;
  const std::string kept = base::file::read(home / "pulled" / "odd.log");
  EXPECT_EQ(kept.find(token.substr(5, 8)), std::string::npos) << kept;
  EXPECT_EQ(kept.find(token.substr(25, 8)), std::string::npos) << kept;
  for (const ProcessResult* r : {&logs, &json, &follow, &pull}) {
    EXPECT_EQ((r->out + r->err).find(token.substr(5, 8)), std::string::npos) << r->out;
  }
}

}  // namespace

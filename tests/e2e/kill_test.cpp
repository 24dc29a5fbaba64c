// The built binary stopped mid-work — SIGKILL while execute pushes, and a file-size limit that
// fails paths set, runtime use, auth --setup and execute in the middle of writing a file —
// must leave every user and state file whole (the old content or the new, never a mix). A
// write past the limit fails like one to a full disk instead of killing the process; the next
// run puts the notebook back, and temp files of a killed write do not stay.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "base/env.h"
#include "base/file.h"
#include "base/json.h"
#include "base/temp.h"
#include "base/text.h"
#include "e2e/samples.h"
#include "service/zip_builder.h"
#include "support/env_guard.h"
#include "support/fake_kaggle.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::FakeKaggle;
using testing_support::LogForm;
using testing_support::Reply;
using Env = std::map<std::string, std::optional<std::string>>;

constexpr const char* KILL_REF = "tester/kill-target";
constexpr const char* TRACKER_MARK = "tovrin cell tracker";

// A notebook of a few kilobytes, so limits between its size and its instrumented size stop
// the write of the notebook itself rather than of a smaller file before it.
std::string user_notebook() {
  Json cells = Json::array();
  for (int i = 0; i < 12; ++i) {
    cells.push_back({{"cell_type", "code"}, {"execution_count", nullptr}, {"metadata", Json::object()},
                     {"outputs", Json::array()},
                     {"source", Json::array({"x" + std::to_string(i) + " = sum(range(" + std::to_string(i * 1000) +
                                             "))  # keep this cell exactly as written\n",
                                             "print(x" + std::to_string(i) + ")"})}});
  }
  return Json{{"cells", cells}, {"metadata", Json::object()}, {"nbformat", 4}, {"nbformat_minor", 5}}.dump(1);
}

// ---- a child that can be killed --------------------------------------------------------------

struct Launch {
  std::vector<std::string> args;
  Env env;
  fs::path cwd;
  /// Questions and the answers typed to them; the command then runs on a pseudo-terminal.
  std::vector<std::pair<std::string, std::string>> answers;
  std::optional<rlim_t> file_size_limit;  ///< RLIMIT_FSIZE: the write that passes it fails
};

// Becomes tovrin under the file-size limit, with SIGXFSZ at its default action (which ends the
// process) as a shell leaves it: tovrin itself must make the write fail instead.
[[noreturn]] void exec_limited(std::vector<char*>& argv, std::vector<char*>& envp, std::optional<rlim_t> limit) {
  if (limit) {
    rlimit fsize{*limit, *limit}, core{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &fsize);
    ::setrlimit(RLIMIT_CORE, &core);
  }
  ::signal(SIGXFSZ, SIG_DFL);
  ::signal(SIGPIPE, SIG_DFL);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

class Child {
 public:
  explicit Child(const Launch& l) {
    auto all = base::env::snapshot();
    for (const auto& [k, v] : l.env) {
      if (v) {
        all[k] = *v;
      } else {
        all.erase(k);
      }
    }
    std::vector<std::string> env_lines, argv{testing_support::tovrin_binary().string()};
    for (const auto& [k, v] : all) env_lines.push_back(k + "=" + v);
    argv.insert(argv.end(), l.args.begin(), l.args.end());
    std::vector<char*> envp, argp;
    for (auto& e : env_lines) envp.push_back(e.data());
    for (auto& a : argv) argp.push_back(a.data());
    envp.push_back(nullptr);
    argp.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      if (::chdir(l.cwd.c_str()) != 0) ::_exit(126);
      exec_limited(argp, envp, l.file_size_limit);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() {
    if (status_) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }
  void kill9() { ::kill(pid_, SIGKILL); }

  /// Reads the output to its end and reaps the child: its exit status, 128 + signal when
  /// killed. A child still running after 60 s is killed and the test fails.
  int wait() {
    if (status_) return *status_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out_ >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "the child did not end:\n" << output_;
        ::kill(pid_, SIGKILL);
        break;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) {
        ::close(out_);
        out_ = -1;
      } else {
        output_.append(buf, static_cast<size_t>(n));
      }
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
  }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
  std::optional<int> status_;
};

// ---- what is on disk -------------------------------------------------------------------------

// Path under the home -> bytes, with the home's own path written "$HOME" so homes compare.
using Tree = std::map<std::string, std::string>;

bool is_temp(const fs::path& p) {
  static const std::regex TEMP(R"(.+\.[a-z0-9_]{10}\.tmp)");
  return std::regex_match(p.filename().string(), TEMP);
}

std::vector<fs::path> temps_under(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && is_temp(e.path())) out.push_back(e.path());
  }
  return out;
}

Tree snapshot(const fs::path& root) {
  Tree t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && !e.is_symlink() && !is_temp(e.path())) {
      std::string bytes = base::file::read(e.path());
      t[fs::relative(e.path(), root).string()] = base::text::replace_all(bytes, root.string(), "$HOME");
    }
  }
  return t;
}

std::optional<std::set<std::string>> json_keys(const std::string& text) {
  try {
    Json doc = base::json::parse(text);
    if (!doc.is_object()) return std::nullopt;
    std::set<std::string> keys;
    for (const auto& [k, v] : doc.items()) keys.insert(k);
    return keys;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The undo copy of a run killed while the tracker was in: the user's notebook exactly.
const Tree& kept_while_running() {
  static const Tree kept{{"proj/.analysis.ipynb.tovrin-undo", user_notebook()}};
  return kept;
}

// The entry of that copy in the record of undo copies: the copy, then the notebook, each with
// its id, then the project the run held, the size and hash of the copy's bytes, and the hash of
// all that.
bool records_the_kept_copy(const std::string& name, const std::string& bytes) {
  static const std::regex ENTRY(
      "\\$HOME/proj/\\.analysis\\.ipynb\\.tovrin-undo\\0[0-9a-f-]+\\0\\$HOME/proj/analysis\\.ipynb\\0[0-9a-f-]*\\0"
      "\\$HOME/proj\\0[0-9]+-[0-9a-f]{16}\\0[0-9a-f]{16}\\0");
  return name.starts_with("config/undo-copies/") && std::regex_match(bytes, ENTRY);
}

// Every file is as it was before the killed run or as a finished run leaves it (or as
// `kept_while_running` says). A document that holds a time of its own (a session, a quota
// snapshot) counts as the new one when it is whole JSON with the same members as the
// finished run's.
void expect_whole(const Tree& before, const Tree& finished, const Tree& now) {
  std::set<std::string> names;
  for (const auto* t : {&before, &finished, &now}) {
    for (const auto& [name, bytes] : *t) names.insert(name);
  }
  auto at = [](const Tree& t, const std::string& name) -> std::optional<std::string> {
    auto it = t.find(name);
    if (it == t.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& name : names) {
    auto b = at(before, name), f = at(finished, name), n = at(now, name);
    if (n == b || n == f || n == at(kept_while_running(), name)) continue;
    if (n && records_the_kept_copy(name, *n)) continue;
    if (n && f && json_keys(*n) && json_keys(*n) == json_keys(*f)) continue;
    ADD_FAILURE() << name << " is neither the old nor the new content:\n" << n.value_or("(absent)");
  }
}

// ---- the fixture -----------------------------------------------------------------------------

class Kill : public ::testing::Test {
 protected:
  // A home with a project, settings, a signed-in session and saved credentials.
  struct Home {
    testing_support::TempDir dir;
    fs::path project() const { return dir / "proj"; }
  };

  void SetUp() override {
    kaggle.add_account("olduser", "0ld0ld0ld0ld0ld0ld0ld0ld0ld0ld00");
    kaggle.add_kernel({.ref = KILL_REF, .states = {"COMPLETE"}});
  }

  Env env(const Home& h, bool env_credentials = true) const {
    Env e = kaggle.env();
    if (!env_credentials) {
      e["KAGGLE_USERNAME"] = std::nullopt;
      e["KAGGLE_KEY"] = std::nullopt;
    }
    e.insert({{"HOME", h.dir.path().string()},
              {"TOVRIN_CONFIG_DIR", (h.dir / "config").string()},
              {"TOVRIN_DATA_DIR", (h.dir / "data").string()},
              {"KAGGLE_CONFIG_DIR", (h.dir / "kaggle").string()},
              {"TOVRIN_NO_REPL", "1"},
              {"COLUMNS", "80"},
              // A killed child has no leak report to give.
              {"ASAN_OPTIONS", "detect_leaks=0"}});
    return e;
  }

  std::unique_ptr<Home> build_home() {
    auto h = std::make_unique<Home>();
    h->dir.write("proj/kernel-metadata.json", e2e::notebook_metadata(KILL_REF, "Kill Target", "analysis.ipynb"));
    h->dir.write("proj/analysis.ipynb", user_notebook());
    h->dir.write("kaggle/kaggle.json", R"({"username": "olduser", "key": "0ld0ld0ld0ld0ld0ld0ld0ld0ld0ld00"})");
    fs::permissions(h->dir / "kaggle" / "kaggle.json", fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"paths", "set", "output_dir", "/srv/old-outputs"}, {"runtime", "use", "default"}, {"auth"}}) {
      EXPECT_EQ(run(*h, {.args = args}), 0) << args[0];
    }
    return h;
  }

  // A copy of one home built once: its own path stands wherever the files held the first's.
  std::unique_ptr<Home> make_home() {
    if (!template_) template_ = build_home();
    auto h = std::make_unique<Home>();
    fs::copy(template_->dir.path(), h->dir.path(), fs::copy_options::recursive);
    const std::string from = template_->dir.path().string(), to = h->dir.path().string();
    for (const auto& e : fs::recursive_directory_iterator(h->dir.path())) {
      if (!e.is_regular_file()) continue;
      std::string bytes = base::file::read(e.path());
      if (bytes.find(from) != std::string::npos) {
        std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << base::text::replace_all(bytes, from, to);
      }
    }
    return h;
  }

  int run(const Home& h, Launch l, bool env_credentials = true) {
    l.env = with_env(h, l.env, env_credentials);
    l.cwd = h.project();
    if (!l.answers.empty()) return run_on_terminal(l);
    Child c(l);
    int status = c.wait();
    last_output = c.output();
    return status;
  }

  // The home's variables, with `extra` on top.
  Env with_env(const Home& h, const Env& extra, bool env_credentials = true) const {
    Env e = env(h, env_credentials);
    for (const auto& [k, v] : extra) e[k] = v;
    return e;
  }

  // Starts `l` in `h` and returns once the fake has received `target` (which it holds).
  std::unique_ptr<Child> start_until(const Home& h, Launch l, const std::string& target) {
    l.env = with_env(h, l.env);
    l.cwd = h.project();
    const std::size_t seen = kaggle.count(target);
    auto child = std::make_unique<Child>(l);
    for (int i = 0; i < 3000 && kaggle.count(target) == seen && child->running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(kaggle.count(target), seen) << "never sent " << target << ":\n" << (child->wait(), child->output());
    return child;
  }

  // The answers go in as each question shows.
  int run_on_terminal(const Launch& l) {
    testing_support::PtyOptions options{.env = l.env, .cwd = l.cwd};
    auto s = testing_support::PtySession::spawn(
        [&l] {
          std::vector<std::string> argv{testing_support::tovrin_binary().string()};
          argv.insert(argv.end(), l.args.begin(), l.args.end());
          std::vector<char*> argp;
          for (auto& a : argv) argp.push_back(a.data());
          argp.push_back(nullptr);
          std::vector<char*> envp;
          for (char** e = environ; *e; ++e) envp.push_back(*e);
          envp.push_back(nullptr);
          exec_limited(argp, envp, l.file_size_limit);
          return 127;
        },
        options);
    for (const auto& [question, answer] : l.answers) {
      if (!s->wait_for(question)) break;
      s->send_line(answer);
    }
    int status = s->wait_exit();
    last_output = s->screen().text();
    return status;
  }

  FakeKaggle kaggle;
  std::string last_output;

 private:
  std::unique_ptr<Home> template_;
};

struct WriteCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> answers;
  bool env_credentials = true;
  /// Limits for writes a finished run leaves no trace of.
  std::vector<rlim_t> limits;
};

const std::vector<WriteCase>& write_cases() {
  const rlim_t notebook = user_notebook().size();
  static const std::vector<WriteCase> cases = {
      {"paths_set", {"paths", "set", "output_dir", "/srv/new-outputs"}},
      {"runtime_use", {"runtime", "use", "gpu"}},
      {"auth_setup",
       {"auth", "--setup"},
       {{"Kaggle username", FakeKaggle::DEFAULT_USER}, {"Kaggle API key", FakeKaggle::DEFAULT_KEY}},
       false},
      // The undo copy half written; whole, with the instrumented notebook cut; the notebook
      // cut one byte further.
      {"execute", {"execute", "--timeout", "2", "--interval", "1", "--no-pull"}, {}, true,
       {notebook / 2, notebook, notebook + 1}},
  };
  return cases;
}

// File-size limits that stop each write of a finished run part way: nothing, one byte, half
// and all but one byte of each file it wrote, the case's own, and a few seeded random sizes.
std::vector<rlim_t> limits_for(const WriteCase& wc, const Tree& before, const Tree& finished, std::mt19937& rng) {
  std::set<rlim_t> out{0, 1};
  out.insert(wc.limits.begin(), wc.limits.end());
  rlim_t largest = 0;
  for (const auto& [name, bytes] : finished) {
    auto it = before.find(name);
    if ((it != before.end() && it->second == bytes) || bytes.empty()) continue;
    out.insert(bytes.size() / 2);
    out.insert(bytes.size() - 1);
    largest = std::max<rlim_t>(largest, bytes.size());
  }
  for (int i = 0; i < 3; ++i) out.insert(std::uniform_int_distribution<rlim_t>(0, largest)(rng));
  return {out.begin(), out.end()};
}

class KillMidWrite : public Kill, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(KillMidWrite, LeavesEveryFileWholeAndNoTempForGood) {
  const WriteCase& wc = GetParam();
  std::mt19937 rng(22);
  int stopped = 0;
  {
    Launch launch{.args = wc.args, .answers = wc.answers};
    auto reference = make_home();
    const Tree before = snapshot(reference->dir.path());
    ASSERT_EQ(run(*reference, launch, wc.env_credentials), 0) << last_output;
    const Tree finished = snapshot(reference->dir.path());
    ASSERT_NE(before, finished) << "the command wrote nothing";

    for (rlim_t limit : limits_for(wc, before, finished, rng)) {
      SCOPED_TRACE("file size limit " + std::to_string(limit));
      auto h = make_home();
      Launch limited = launch;
      limited.file_size_limit = limit;
      int status = run(*h, limited, wc.env_credentials);
      // Like a full disk: the write fails with EFBIG and the command with its ordinary failure.
      if (status != 0) {
        ++stopped;
        EXPECT_EQ(status, 1) << last_output;
        EXPECT_NE(last_output.find("OSError: Cannot write "), std::string::npos) << last_output;
      }
      expect_whole(before, finished, snapshot(h->dir.path()));
      const std::string notebook = h->dir.read("proj/analysis.ipynb");
      EXPECT_TRUE(notebook == user_notebook() || notebook.find(TRACKER_MARK) != std::string::npos);
      EXPECT_EQ(temps_under(h->dir.path()), std::vector<fs::path>{});

      // The next run finds its way, finishes the work and leaves no temp behind.
      EXPECT_EQ(run(*h, launch, wc.env_credentials), 0) << last_output;
      expect_whole(finished, finished, snapshot(h->dir.path()));
      EXPECT_EQ(h->dir.read("proj/analysis.ipynb"), user_notebook());
      EXPECT_EQ(temps_under(h->dir.path()), std::vector<fs::path>{});
    }
  }
  EXPECT_GE(stopped, 4) << "too few limits stopped a write";
  std::cout << "[ figures ] " << wc.name << ": " << stopped << " writes stopped part way, all survived\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, KillMidWrite, ::testing::ValuesIn(write_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- SIGKILL in the push window ----------------------------------------------------------------

std::size_t tracker_marks(const std::string& text) {
  std::size_t n = 0;
  for (auto at = text.find(TRACKER_MARK); at != std::string::npos; at = text.find(TRACKER_MARK, at + 1)) ++n;
  return n;
}

class KillInPushWindow : public Kill {
 protected:
  void SetUp() override {
    Kill::SetUp();
    reference = make_home();
    before = snapshot(reference->dir.path());
    ASSERT_EQ(run(*reference, launch), 0) << last_output;
    finished = snapshot(reference->dir.path());
    auto pushes = kaggle.requests("SaveKernel");
    ASSERT_FALSE(pushes.empty());
    pushed_marks = tracker_marks(pushes.back().json()["text"].get<std::string>());
    ASSERT_GT(pushed_marks, 0u) << "the push carried no tracker";
  }

  std::unique_ptr<Child> start_until(const Home& h, const std::string& target) {
    return Kill::start_until(h, launch, target);
  }

  // After the kill: every file whole; then the next run puts the notebook back, pushes it with
  // one tracker, and leaves no undo copy and no temp file.
  void expect_put_right_by_the_next_run(const Home& h) {
    expect_whole(before, finished, snapshot(h.dir.path()));
    ASSERT_EQ(run(h, launch), 0) << last_output;
    EXPECT_EQ(h.dir.read("proj/analysis.ipynb"), user_notebook());
    EXPECT_EQ(tracker_marks(kaggle.requests("SaveKernel").back().json()["text"].get<std::string>()), pushed_marks);
    EXPECT_FALSE(fs::exists(h.project() / ".analysis.ipynb.tovrin-undo"));
    EXPECT_FALSE(fs::exists(h.dir / "config" / "undo-copies"));  // nothing kept, nothing recorded
    EXPECT_EQ(temps_under(h.dir.path()), std::vector<fs::path>{});
    expect_whole(finished, finished, snapshot(h.dir.path()));
  }

  Launch launch{.args = {"execute", "--timeout", "2", "--interval", "1", "--no-pull"}};
  std::unique_ptr<Home> reference;
  Tree before, finished;
  std::size_t pushed_marks = 0;
};

TEST_F(KillInPushWindow, AtEachStepTheNextRunPutsItRight) {
  struct Point {
    const char* name;
    const char* held;  ///< the request the fake holds while the kill comes
    bool tracker_in;   ///< whether the notebook holds the tracker then
  } points[] = {
      {"the push in flight", "SaveKernel", true},
      {"the push answered, the quota being noted", "GetAcceleratorQuotaStatistics", true},
      {"the run being watched", "GetKernelSessionStatus", false},
  };
  for (const auto& point : points) {
    SCOPED_TRACE(point.name);
    auto h = make_home();
    kaggle.script(point.held, Reply::held(120));
    auto child = start_until(*h, point.held);
    ASSERT_TRUE(child->running()) << child->output();
    const std::string notebook = h->dir.read("proj/analysis.ipynb");
    const fs::path undo = h->project() / ".analysis.ipynb.tovrin-undo";
    if (point.tracker_in) {
      EXPECT_EQ(tracker_marks(notebook), pushed_marks);
      EXPECT_EQ(base::file::read(undo), user_notebook());
    } else {
      EXPECT_EQ(notebook, user_notebook());
      EXPECT_FALSE(fs::exists(undo));
    }
    child->kill9();
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
    expect_put_right_by_the_next_run(*h);
  }
  std::cout << "[ figures ] execute: " << std::size(points) << " push-window steps killed, all survived\n";
}

// Two runs of one project: the second, started while the first is in its push window, waits
// its turn and refuses having written nothing; once the first is killed there, the next run
// puts its notebook back before pushing.
TEST_F(KillInPushWindow, ASecondRunWaitsItsTurnAndPutsRightWhatAKilledFirstLeft) {
  auto h = make_home();
  kaggle.script("SaveKernel", Reply::held(120));
  auto first = start_until(*h, "SaveKernel");
  ASSERT_TRUE(first->running()) << first->output();
  const Tree during = snapshot(h->project());
  const std::size_t pushes = kaggle.count("SaveKernel");
  EXPECT_EQ(run(*h, launch), 1) << last_output;
  EXPECT_NE(last_output.find("Another run is pushing the project in " + h->project().string() + " right now."),
            std::string::npos)
      << last_output;
  EXPECT_EQ(snapshot(h->project()), during);
  EXPECT_EQ(kaggle.count("SaveKernel"), pushes);
  first->kill9();
  EXPECT_EQ(first->wait(), 128 + SIGKILL);
  expect_put_right_by_the_next_run(*h);
}

// Killed in the push window, then the notebook was reloaded and saved with a cell above the
// tracker: the next run keeps the edit and takes out the tracker alone, wherever it now stands.
TEST_F(KillInPushWindow, AnEditThatMovedTheTrackerDownIsKeptAndTheTrackerGoes) {
  auto h = make_home();
  kaggle.script("SaveKernel", Reply::held(120));
  auto child = start_until(*h, "SaveKernel");
  ASSERT_TRUE(child->running()) << child->output();
  child->kill9();
  EXPECT_EQ(child->wait(), 128 + SIGKILL);
  Json doc = Json::parse(h->dir.read("proj/analysis.ipynb"));
  doc["cells"].insert(doc["cells"].begin(),
                      Json{{"cell_type", "markdown"}, {"metadata", Json::object()}, {"source", "# Added after the kill"}});
  h->dir.write("proj/analysis.ipynb", doc.dump(1));
  doc["cells"].erase(1);
  const std::string kept = doc.dump(1);

  ASSERT_EQ(run(*h, launch), 0) << last_output;
  EXPECT_NE(last_output.find("Took out the cell tracker an earlier, stopped run left in analysis.ipynb; your edits "
                             "since are kept."),
            std::string::npos)
      << last_output;
  EXPECT_EQ(h->dir.read("proj/analysis.ipynb"), kept);
  EXPECT_EQ(tracker_marks(kaggle.requests("SaveKernel").back().json()["text"].get<std::string>()), pushed_marks);
  EXPECT_FALSE(fs::exists(h->project() / ".analysis.ipynb.tovrin-undo"));
  EXPECT_EQ(temps_under(h->dir.path()), std::vector<fs::path>{});
}

TEST_F(KillInPushWindow, AtSeededRandomMomentsTheNextRunPutsItRight) {
  std::mt19937 rng(22);
  std::uniform_real_distribution<double> answer_after(0.0, 0.3), kill_after(0.0, 0.5);
  const int rounds = 5;
  for (int i = 0; i < rounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    auto h = make_home();
    const std::int64_t version = kaggle.kernel(KILL_REF)->version;
    kaggle.script("SaveKernel", Reply::held(answer_after(rng)));
    auto child = start_until(*h, "SaveKernel");
    std::this_thread::sleep_for(std::chrono::duration<double>(kill_after(rng)));
    child->kill9();
    child->wait();  // killed, or already done: both must leave the files right
    // Kaggle carries out a push it received even when its sender is killed; carried out after
    // the next run's own push it would be another run, rightly told as one. Let it land first,
    // however slow the machine.
    for (int i = 0; i < 3000 && kaggle.kernel(KILL_REF)->version == version; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(kaggle.kernel(KILL_REF)->version, version) << "the killed run's push never landed";
    expect_put_right_by_the_next_run(*h);
  }
  std::cout << "[ figures ] execute: " << rounds << " random moments killed, all survived\n";
}

// ---- SIGKILL mid-transfer: the next run of the command sweeps what the kill left --------------

constexpr const char* OUTPUTS_REF = "tester/with-outputs";
constexpr std::uint64_t MODEL_SIZE = 256 * 1024;  // larger than any state or project file

class KillMidTransfer : public Kill {
 protected:
  void SetUp() override {
    Kill::SetUp();
    for (const char* ref : {OUTPUTS_REF, KILL_REF}) {
      kaggle.add_kernel({.ref = ref,
                         .log_events = {{{"stream_name", "stdout"}, {"time", 1.0}, {"data", "done\n"}}},
                         .log_form = LogForm::Finished,
                         .outputs = {{"result.csv", "a,b\n1,2\n"}, {"sub/model.bin", "", MODEL_SIZE}}});
    }
    kaggle.add_dataset({.ref = "other/weather",
                        .zip = dataset_test::make_zip({{"train.csv", "day,temp\n1,20\n"}}),
                        .is_private = false});
    home = make_home();
  }

  // Runs `args` until the fake holds `held`, then kills it outright.
  void kill_when(const std::vector<std::string>& args, const std::string& held) {
    kaggle.script(held, Reply::held(120));
    auto child = start_until(*home, {.args = args, .env = extra}, held);
    child->kill9();
    EXPECT_EQ(child->wait(), 128 + SIGKILL);
  }
  int rerun(const std::vector<std::string>& args) { return run(*home, {.args = args, .env = extra}); }

  std::unique_ptr<Home> home;
  Env extra;
};

// Every entry below `dir` whose name starts with `prefix`.
std::vector<fs::path> named_below(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
  }
  return out;
}

TEST_F(KillMidTransfer, PullSweepsTheTempFilesOfAKilledDownload) {
  const fs::path out = home->dir / "out";
  const std::vector<std::string> args = {"pull", OUTPUTS_REF, "--output-dir", out.string()};
  home->dir.write("out/notes.tmp", "mine");
  kill_when(args, "/storage/");
  ASSERT_FALSE(temps_under(out).empty()) << "the kill left no temp file";

  // One more, from a download still running (this test holds its lock), stays.
  testing_support::EnvGuard env;
  env.set("TOVRIN_CONFIG_DIR", (home->dir / "config").string());  // recorded where the program looks
  const auto running = base::file::Temp::file_beside(out / "result.csv", 0600);
  ASSERT_EQ(rerun(args), 0) << last_output;
  EXPECT_EQ(temps_under(out), std::vector<fs::path>{running.path()});
  EXPECT_EQ(home->dir.read("out/result.csv"), "a,b\n1,2\n");
  EXPECT_EQ(home->dir.read("out/notes.tmp"), "mine");
  EXPECT_EQ(last_output.find(".tmp"), std::string::npos) << last_output;
}

TEST_F(KillMidTransfer, DatasetPullSweepsTheScratchFolderOfAKilledDownload) {
  const fs::path dest = home->dir / "ds";
  const std::vector<std::string> args = {"dataset", "pull", "other/weather", "--dest", dest.string()};
  kill_when(args, "/storage/");
  ASSERT_EQ(named_below(dest, ".tovrin-download-").size(), 1u) << "the kill left no scratch folder";

  ASSERT_EQ(rerun(args), 0) << last_output;
  EXPECT_EQ(named_below(dest, ".tovrin-download-"), std::vector<fs::path>{});
  EXPECT_NE(last_output.find("1 file(s) saved to  " + dest.string() + "\n    train.csv\n"), std::string::npos)
      << last_output;
}

TEST_F(KillMidTransfer, DatasetUploadPutsTheFolderBackAndSweepsItsArchives) {
  const fs::path tmp = home->dir / "tmp";
  fs::create_directories(tmp);
  extra["TMPDIR"] = tmp.string();
  home->dir.write("up/a.csv", "a\n");
  home->dir.write("up/images/x.png", "X");
  home->dir.write("up/dataset-metadata.json", "{\"title\": \"mine\"}\n");
  const std::vector<std::string> args = {"dataset", "upload", (home->dir / "up").string(), "--name", "up-data"};
  kill_when(args, "/upload/");
  EXPECT_NE(home->dir.read("up/dataset-metadata.json"), "{\"title\": \"mine\"}\n");
  ASSERT_EQ(named_below(tmp, "tovrin-upload-").size(), 1u) << "the kill left no archive folder";

  ASSERT_EQ(rerun(args), 0) << last_output;
  EXPECT_EQ(home->dir.read("up/dataset-metadata.json"), "{\"title\": \"mine\"}\n");
  EXPECT_EQ(named_below(tmp, "tovrin-upload-"), std::vector<fs::path>{});
  EXPECT_EQ(temps_under(home->dir.path()), std::vector<fs::path>{});
  EXPECT_NE(last_output.find("from an upload that did not finish"), std::string::npos) << last_output;
}

// ---- a file-size limit: the write fails as on a full disk ------------------------------------

// Under `ulimit -f` a download larger than the limit fails like one to a full disk — a failed
// file named with why, never death by SIGXFSZ — the smaller files and the run's log still come,
// and it leaves no temp file.
TEST_F(KillMidTransfer, AFileSizeLimitFailsTheDownloadLikeAFullDisk) {
  const rlim_t limit = MODEL_SIZE / 4;
  struct Case {
    const char* name;
    std::string log;
    std::vector<std::string> args;
  } cases[] = {
      {"pull", "with-outputs.log", {"pull", OUTPUTS_REF, "--output-dir", "../out"}},
      {"execute", "kill-target.log", {"execute", "--timeout", "20", "--interval", "1", "--output-dir", "../out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_home();
    const int status = run(*h, {.args = c.args, .file_size_limit = limit});
    EXPECT_EQ(status, 1) << last_output;
    EXPECT_TRUE(last_output.ends_with(
        "✗  1 file(s) could not be downloaded:\n    sub/model.bin  (it is larger than the system allows)\n"))
        << last_output;
    EXPECT_EQ(last_output.find("OSError"), std::string::npos) << last_output;
    EXPECT_FALSE(fs::exists(h->dir / "out/sub/model.bin"));
    EXPECT_EQ(h->dir.read("out/result.csv"), "a,b\n1,2\n");
    EXPECT_TRUE(fs::exists(h->dir / "out" / c.log));
    EXPECT_EQ(temps_under(h->dir.path()), std::vector<fs::path>{});
    EXPECT_EQ(h->dir.read("proj/analysis.ipynb"), user_notebook());
  }
}

}  // namespace

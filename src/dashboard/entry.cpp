#include "dashboard/entry.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/exit.h"
#include "base/project_files.h"
#include "base/signals.h"
#include "base/threads.h"
#include "commands/terminal_check.h"
#include "dashboard/failures.h"
#include "dashboard/frame_loop.h"
#include "dashboard/worker_threads.h"
#include "project/kernel_metadata.h"
#include "shell/dispatch.h"
#include "state/identity.h"
#include "term/stream.h"
#include "term/terminal.h"
#include "ui/console.h"
#include "ui/messages.h"
#include "ui/output.h"
#include "ui/questions.h"

namespace dashboard {

namespace fs = std::filesystem;

namespace {

// The status of a dashboard that something other than a failure ended: Ctrl-C closes it (0);
// anything else stops it with a line saying what (1).
int stopped(const std::exception_ptr& ending) {
  try {
    std::rethrow_exception(ending);
  } catch (const base::Abort& e) {
    if (e.interrupted()) {
      base::signals::clear();
      return base::EXIT_OK;
    }
  } catch (...) {
  }
  ui::error("The dashboard stopped: " + describe(ending));
  return base::EXIT_FAILED;
}

constexpr std::string_view RETURN_PROMPT = "\nPress Enter to return to the dashboard… ";
class ScreenLive final : public Live {
 public:
  explicit ScreenLive(const term::FullScreen::Io& io) : screen_(io) {}
  term::WindowSize size() const override { return screen_.size(); }
  void update(term::Region frame) override {
    term::WindowSize size = screen_.size();
    screen_.show(term::draw_on(size.columns, size.rows,
                               [&frame](term::Canvas& c, const term::Rect& r) { frame.draw(c, r); }));
  }

 private:
  term::FullScreen screen_;
};

void show_failures(Failures& failures) {
  for (const std::string& line : failures.take()) ui::error(line);
}

// One line from the terminal in its normal mode; false at end of input or on Ctrl-C.
bool wait_for_enter(int fd) {
  while (true) {
    if (base::signals::interrupted()) {
      base::signals::clear();
      return false;
    }
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (c == '\n' || c == '\r') return true;
  }
}

void run_execute(DashboardState& state, const Options& options, const Platform& platform) {
  ui::header(std::string(state::identity::CLI_COMMAND) + " execute");
  ui::dim("in " + (state.project() ? state.project()->string() : fs::current_path().string()));
  int code = options.dispatch ? options.dispatch({"execute"}, state.project()) : base::EXIT_FAILED;
  // A Ctrl-C inside the command was the command's: it has become its exit code. The "^C" the
  // terminal echoed has no line end, so the note goes to a row of its own.
  if (shell::dispatch::ended_by_ctrl_c(code)) term::to_fresh_row(ui::standard_error());
  base::signals::clear();
  if (code != 0) ui::note("exit " + std::to_string(code));
  ui::standard_output().write(RETURN_PROMPT);
  if (!wait_for_enter(platform.keys.fd)) {
    // No Enter ended the question's row: what is written next (a shell's prompt) starts below it.
    ui::standard_output().write("\n");
    state.quit();
  }
  // What execute started is a new run even when no status poll saw it going (it ended between
  // two): attaching afresh shows its log from the first line, and asks for a refresh.
  if (const auto ref = state.attachment().ref; ref && !ref->empty()) {
    // The list names the version before this run until it is answered again: no number it
    // names then is taken for the run's, nor for one before it.
    state.outdate_listed_versions();
    state.attach(*ref);
  } else {
    state.request_refresh();
  }
}

void report_crash(const std::exception& failure) {
  if (ui::traceback_enabled()) {
    ui::report_unexpected(failure);
    return;
  }
  ui::error("The dashboard stopped: " + brief(failure));
  ui::note("Set " + std::string(ui::TRACEBACK_ENV_VAR) + "=1 for the full traceback.");
}

bool refused(const Platform& platform) {
  if (!platform.renderer_available()) {
    ui::error("The dashboard needs the styled terminal renderer, which this build leaves out.");
    ui::info("Build tovrin with -DTOVRIN_STYLED=ON to get it.");
    return true;
  }
  return false;
}

bool no_terminal(const Platform& platform) {
  if (platform.interactive_ok()) return false;
  std::string prog(state::identity::CLI_COMMAND);
  ui::error("The dashboard needs a terminal — it paints a full screen.");
  ui::note("It wants a terminal on stdin and stdout, TERM other than 'dumb', and " + std::string(commands::NO_REPL_ENV_VAR) +
           " unset.");
  ui::note("Without one:  " + prog + " notebooks, " + prog + " status, " + prog + " logs");
  return true;
}

std::optional<fs::path> folder_of(const Options& options) {
  if (options.project && !options.project->empty()) return options.project;
  if (options.session_project && !options.session_project->empty()) return options.session_project;
  return std::nullopt;
}

}  // namespace

Platform real_platform() {
  Platform p;
  p.renderer_available = [] { return ui::console() != nullptr; };
  p.interactive_ok = [] { return commands::interactive_ok(); };
  p.screen = {.write = [](std::string_view bytes) { ui::console()->write(bytes); },
              .size = [] { return term::window_size(STDOUT_FILENO).value_or(term::WindowSize{80, 24}); },
              .depth = term::color_depth(true)};
  p.keys = {.fd = STDIN_FILENO};
  p.start = [](std::string name, std::function<void()> body) {
    return base::threads::spawn(std::move(name), std::move(body));
  };
  p.service = kaggle_service();
  p.clock = &base::system_clock();
  p.pace = &real_pace();
  return p;
}

int run(const Options& options, const Platform& platform) {
  if (refused(platform)) return EXIT_FAILED;
  if (no_terminal(platform)) return EXIT_NO_TERMINAL;
  std::optional<fs::path> folder = folder_of(options);
  auto state = std::make_shared<DashboardState>(folder, project_ref(folder));
  auto failures = std::make_shared<Failures>();
  Platform p = platform;
  // Whatever escapes a worker's own handling is carried here and shown once the screen is down.
  p.start = [failures, start = platform.start](std::string name, std::function<void()> body) {
    return start(name, [failures, name, body = std::move(body)] {
      try {
        body();
      } catch (...) {
        failures->add(name + " stopped: " + describe(std::current_exception()));
      }
    });
  };
  p.keys.on_failure = [failures](const std::string& why) { failures->add("Keys stopped working: " + why); };

  int result = EXIT_OK;
  WorkerThreads workers(p.start);
  try {
    workers.start_all(state, options.interval, p.service, *p.pace);
    while (!state->stop().is_set()) {
      std::optional<std::string> action;
      {
        ScreenLive live(p.screen);
        // Keys are read before the first frame shows, so none typed after it is lost.
        KeyReader keys(p.keys);
        action = loop(live, *state, keys.queue(), *p.clock, p.tick);
      }  // the key reader closes first, then the screen
      show_failures(*failures);
      if (action != ACTION_EXECUTE) break;
      run_execute(*state, options, p);
    }
  } catch (const std::exception& e) {
    result = EXIT_FAILED;
    report_crash(e);
  } catch (...) {
    result = stopped(std::current_exception());
  }
  state->quit();
  workers.finish();
  show_failures(*failures);
  return result;
}

std::optional<std::string> project_ref(const std::optional<fs::path>& project) {
  if (!project || project->empty()) return std::nullopt;
  project::KernelMetadata meta;
  try {
    meta = project::kernel_metadata::read_file(*project / base::KERNEL_METADATA_FILE);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!meta.id().truth()) return std::nullopt;
  return meta.id().shown();
}

}  // namespace dashboard

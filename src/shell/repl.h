// The interactive shell: read a line with the line editor, run it (a built-in, or a command
// through the dispatcher with the current project as every --dir's default), note how it
// ended and what usually comes next, and prompt again until the user leaves.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/command.h"
#include "cli/context.h"
#include "shell/builtins.h"
#include "shell/prompt_setup.h"
#include "shell/session.h"
#include "term/editor/history.h"
#include "term/editor/line_reader.h"

namespace shell::repl {

/// The name the live-log streamer of execute runs under; streamers left alive are counted.
inline constexpr std::string_view STREAM_THREAD_NAME = "tovrin-log-stream";

/// The command usually typed after a command word that exited 0.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> NEXT_STEPS = {
    {{"init", "execute"}, {"push", "watch"}, {"watch", "pull"}, {"auth", "whoami"}}};
/// The same after a non-zero exit code.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> FAILED_NEXT_STEPS = {
    {{"execute", "logs"}, {"run", "logs"}}};

/// Builds the line reader from the editor's setup; the terminal's own by default.
using ReaderFactory = std::function<std::unique_ptr<term::editor::LineReader>(term::editor::EditorConfig)>;

struct RunOptions {
  /// The tree lines run against; the program's own when null.
  const cli::Command* group = nullptr;
  /// The caller's record, left with the final project and last exit code; a new one when null.
  Session* session = nullptr;
  /// What the bare `ui` built-in opens; empty when this build has no dashboard.
  DashboardOpener open_dashboard;
  ReaderFactory make_reader;
  /// Starts the background quota refresh; start_quota_refresher() by default.
  std::function<void()> start_refresher;
};

/// Runs the shell until end of input, `exit` or `quit` and returns 0 ("bye" printed), or 1
/// when it cannot start (a shell already runs in this process, or the terminal cannot host
/// the prompt). Compact rendering is on while it runs and restored afterwards, also when a
/// failure leaves it (that failure then goes on to the caller).
int run(const RunOptions& options = {});
/// True while a shell runs in this process.
bool running();

/// Runs one typed line: nothing for a blank line or an open quote, else the exit code of the
/// built-in or the dispatched command. base::LeaveShell passes through.
std::optional<int> run_line(std::string_view line, Session& session, const ShellEnv& env);
/// After a line that exited 0, makes the folder the command recorded under "project" (init
/// does) the current project when it exists and is not the project already.
void adopt_new_project(Session& session, int code, const cli::Handback& handback);
/// The first word of the line without one pair of surrounding quotes; "" for a blank line.
std::string command_word(std::string_view line);
/// Prints "next:  {step}" when hints are on and the command word has a sequel; returns it.
std::optional<std::string> suggest_next(std::string_view line, int code, const Session& session);
/// What usually follows `command` after exit code `code`.
std::optional<std::string> next_step(std::string_view command, int code = 0);
/// How many live-log streamer threads are still alive.
int leaked_streamers();
/// Notes the count of live streamers when it is not 0 and differs from `reported`; returns it.
int report_leaked_streamers(int reported);
/// The history store on the shell's history file (created when missing, owner-only), or
/// none after "History is disabled: {error}" when the file cannot be used.
std::shared_ptr<term::editor::History> open_history();

}  // namespace shell::repl

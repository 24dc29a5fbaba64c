// Running one command line inside the process: every way a command can end comes back as an
// exit code, and the caller's current project reaches the command's --dir through the
// framework's outside defaults (never for init, never over a --dir typed on the line).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "cli/command.h"
#include "cli/context.h"
#include "shell/resolve.h"
#include "ui/questions.h"

namespace shell::dispatch {

/// Command paths (current names joined by blanks) that never receive the project default:
/// init makes new project folders.
inline constexpr std::array<std::string_view, 1> NO_INHERIT = {"init"};

/// The output layer's traceback switch, for callers that report failures of their own.
inline constexpr std::string_view TRACEBACK_ENV_VAR = ui::TRACEBACK_ENV_VAR;
bool traceback_enabled();

/// The project default for these words: {word: … {parameter name: project}} along the path
/// the words name, as typed; an empty object when there is no project, no command, no --dir
/// on it, or the command is in NO_INHERIT.
base::Json build_default_map(const cli::Command& group, const std::vector<std::string>& tokens,
                             const std::optional<std::filesystem::path>& project);

struct Options {
  /// The current project; none or an empty path gives no default.
  std::optional<std::filesystem::path> project;
  /// The group the line runs against; the program's own tree when null.
  const cli::Command* group = nullptr;
  /// The context object the command may write to (init records its folder there).
  cli::Handback* obj = nullptr;
};

/// Runs `argv` and returns its exit code: the command's status, or the code of however it
/// ended (a process exit's status or 1 with its message, usage errors 2, "Aborted." 1, Ctrl-C
/// 130, a question nobody could answer 2, any other failure 1), after the same report a
/// one-shot run prints. Never throws and never ends the process.
int dispatch(const std::vector<std::string>& argv, const Options& options = {});

/// Whether Ctrl-C ended a line that came back with `code`: the code says so, or a Ctrl-C
/// arrived that nobody has cleared yet (the command had settled before it was seen).
bool ended_by_ctrl_c(int code);

}  // namespace shell::dispatch

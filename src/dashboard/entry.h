// The dashboard's entry: checks that a full screen can be painted, starts the workers, and
// alternates between the full screen and the plain terminal (for `execute`) until the user
// leaves. Returns an exit status; never ends the process.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "dashboard/constants.h"
#include "dashboard/event.h"
#include "dashboard/key_reader.h"
#include "dashboard/workers.h"
#include "term/screen.h"

namespace dashboard {

/// Runs a command line the way the shell does, with `project` as the default of the
/// command's --dir, and returns its exit code; every way the command ends becomes a code.
using Dispatch = std::function<int(const std::vector<std::string>& words,
                                   const std::optional<std::filesystem::path>& project)>;

struct Options {
  /// The folder the dashboard opens on; wins over `session_project` when not empty.
  std::optional<std::filesystem::path> project;
  /// The shell's current project, for a dashboard opened from the shell.
  std::optional<std::filesystem::path> session_project;
  /// Seconds between run-status polls (the poller never goes below MIN_INTERVAL).
  double interval = DEFAULT_INTERVAL;
  /// Runs `execute` for the x key.
  Dispatch dispatch;
};

/// The terminal, threads and Kaggle the dashboard uses; the defaults are the real ones.
struct Platform {
  /// Whether the styled renderer the dashboard draws with is there.
  std::function<bool()> renderer_available;
  /// Whether standard input and output are a usable terminal.
  std::function<bool()> interactive_ok;
  /// The full screen's writes and size.
  term::FullScreen::Io screen;
  /// Where keys are read (the Enter prompt of the hand-over reads `keys.fd` too).
  KeyReader::Options keys;
  /// Starts a named thread.
  std::function<std::thread(std::string name, std::function<void()> body)> start;
  Service service;
  base::Clock* clock = nullptr;  ///< the frame loop's sleeps
  Pace* pace = nullptr;          ///< the workers' waits
  double tick = TICK;
};

/// The real terminal, threads, clock and Kaggle.
Platform real_platform();

/// Opens the dashboard. EXIT_OK when the user leaves (quit key, Ctrl-C, end of input at the
/// hand-over's prompt), EXIT_FAILED without the renderer or on a failure (reported after the
/// screen is given back), EXIT_NO_TERMINAL without a usable terminal.
int run(const Options& options, const Platform& platform = real_platform());

/// The kernel a project folder pushes to: the "id" of its kernel-metadata.json as text;
/// nothing whenever it cannot be had (no folder, no file, not JSON, no usable id).
std::optional<std::string> project_ref(const std::optional<std::filesystem::path>& project);

}  // namespace dashboard

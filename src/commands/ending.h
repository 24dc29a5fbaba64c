// How a command line that did not simply return ends: one mapping from every ending to an exit
// status and a report, shared by the one-shot entry and the shell's dispatcher so the two can
// never tell the same ending differently.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exit.h"
#include "cli/run.h"
#include "service/failures.h"

namespace commands {

/// One line of a refusal's way out: the remedy itself ("ℹ  …" on the human stream), or a muted
/// aside after it.
struct Remedy {
  enum class Tone { Info, Muted };
  std::string text;
  Tone tone = Tone::Info;

  /// A muted line.
  static Remedy muted(std::string text) { return {std::move(text), Tone::Muted}; }
};

/// A command declines to go on: what is wrong, then how to get past it (usually a complete
/// command to type). Commands throw it having printed nothing of it; ending_status prints the
/// error line and the remedy lines and ends with 1. Like every ending it is no std::exception,
/// so a handler of ordinary failures never swallows it. A `documented` one (a refusal to touch
/// what the user has on disk) writes a failure document first in JSON mode.
class Refusal : public base::ControlFlow {
 public:
  explicit Refusal(std::string reason, std::vector<Remedy> remedy = {}, bool documented = false)
      : reason_(std::move(reason)), remedy_(std::move(remedy)), documented_(documented) {}

  /// Reports name it as the process exit it has always ended as.
  const char* kind() const override { return "SystemExit"; }
  const std::string& reason() const { return reason_; }
  const std::vector<Remedy>& remedy() const { return remedy_; }
  bool documented() const { return documented_; }

 private:
  std::string reason_;
  std::vector<Remedy> remedy_;
  bool documented_ = false;
};

/// What a refused item of a push was given as, in the words every push message names it by
/// ("dataset", "notebook", "competition", "model", "tag").
std::string_view refused_kind(service::PushRejected::Source source);

/// The words a service failure ends a command with, wherever it ends: a one-shot run, a line
/// of the shell, a sign-in that the auth command reports, a dashboard worker.
std::string failure_text(const service::Failure& failure);

/// The process exit a service failure ends a command as: failure_text, status 1.
base::ProcessExit worded(const service::Failure& failure);

/// True when `failure` is Kaggle answering 401 to a request of a command already signed in: the
/// credentials in use were refused on the way, and the command ends as a refused sign-in does.
bool refused_on_the_way(const std::exception& failure);

/// The status of `ending` (a caught exception), after printing what it calls for: a refusal's
/// error and remedy lines (1), the framework's own endings (a process exit's message, usage
/// errors, "Aborted."), a service failure, credentials refused on the way (as a refused sign-in)
/// or ICU that would not load as its worded process exit,
/// a question nobody could answer (2), any other failure in one line with the traceback note
/// (1). Inside the shell a Ctrl-C is 130 and prints nothing. `command` names the line in
/// failure envelopes. Never throws.
int ending_status(const std::exception_ptr& ending, cli::Mode mode,
                  const std::optional<std::string>& command = std::nullopt);

}  // namespace commands

// The ways a command can end besides returning: none of these is an ordinary failure.
#pragma once

#include <optional>
#include <string>

namespace base {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // <cstdlib> owns the name EXIT_FAILURE
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_TIMEOUT = 124;
inline constexpr int EXIT_INTERRUPTED = 130;

/// Base of control-flow endings. Deliberately not a std::exception, so that
/// `catch (const std::exception&)` never swallows an exit, a Ctrl-C or a leave request.
class ControlFlow {
 public:
  virtual ~ControlFlow() = default;
  /// Stable name used in reports.
  virtual const char* kind() const = 0;
};

/// A request to end the command: with nothing (success), a status, or a message
/// (printed to standard error, status 1).
class ProcessExit : public ControlFlow {
 public:
  ProcessExit() = default;
  explicit ProcessExit(int status) : status_(status) {}
  explicit ProcessExit(std::string message) : message_(std::move(message)) {}

  const char* kind() const override { return "SystemExit"; }
  /// The status the process ends with: 0, the carried status, or 1 for a message.
  int status() const { return message_ ? EXIT_FAILED : status_.value_or(EXIT_OK); }
  const std::optional<std::string>& message() const { return message_; }
  bool has_status() const { return status_.has_value(); }

 private:
  std::optional<int> status_;
  std::optional<std::string> message_;
};

/// The command stops early without an ordinary failure: a declined confirmation, a question
/// that got no answer (end of input), or Ctrl-C (or SIGTERM/SIGHUP) during a blocking step or
/// a question. A one-shot run ends with "Aborted." and 1; inside the shell an interrupt is 130.
class Abort : public ControlFlow {
 public:
  enum class Cause { Declined, EndOfInput, Interrupt };
  explicit Abort(Cause cause = Cause::Declined) : cause_(cause) {}
  /// A blocking step or a question cut short by a stop signal.
  static Abort interrupt() { return Abort(Cause::Interrupt); }
  /// Ctrl-C keeps the name reports have always given it.
  const char* kind() const override { return interrupted() ? "KeyboardInterrupt" : "Abort"; }
  Cause cause() const { return cause_; }
  bool interrupted() const { return cause_ == Cause::Interrupt; }

 private:
  Cause cause_;
};

/// The interactive shell's request to leave its loop.
class LeaveShell : public ControlFlow {
 public:
  const char* kind() const override { return "LeaveShell"; }
};

}  // namespace base

// How a command line ends inside the framework besides the callback returning.
#pragma once

#include <iosfwd>
#include <string>

#include "base/error.h"
#include "base/exit.h"

namespace cli {

class Context;

/// An error of the framework: it carries its exit status and prints itself.
class Error : public base::Error {
 public:
  using base::Error::Error;
  virtual int exit_code() const { return base::EXIT_FAILED; }
  /// Writes the error as the framework reports it, on `err`.
  virtual void show(std::ostream& err) const;
  std::string kind() const override { return "CliError"; }
};

/// A mistake on the command line, or a refusal a command reports the same way: the usage
/// line, a hint naming the help option, then the message. Status 2.
class UsageError : public Error {
 public:
  explicit UsageError(std::string message);
  int exit_code() const override { return base::EXIT_USAGE; }
  void show(std::ostream& err) const override;
  std::string kind() const override { return "UsageError"; }
  /// Takes the usage line and hint of the command being run, unless an inner one already did.
  void attach(const Context& ctx);
  bool attached() const { return attached_; }
  /// "Usage: tovrin push [OPTIONS]" (empty until attached).
  const std::string& usage() const { return usage_; }
  /// "Try 'tovrin push -h' for help." (empty until attached, or without a help option).
  const std::string& hint() const { return hint_; }

 private:
  std::string usage_;
  std::string hint_;
  bool attached_ = false;
};

/// "Invalid value for '--interval': '1.5' is not a valid integer."
UsageError bad_value(const std::string& param_hint, const std::string& message);

/// A group called with nothing to run: its full help goes to standard error. Status 2.
class NoArgsIsHelp : public UsageError {
 public:
  explicit NoArgsIsHelp(const Context& ctx);
  void show(std::ostream& err) const override;
  std::string kind() const override { return "NoArgsIsHelp"; }

 private:
  std::string help_;
};

/// An exit request a callback may throw: the run ends with `code`, no error. (Help and version
/// end the line with Context::finish instead.)
class Exit : public base::ControlFlow {
 public:
  explicit Exit(int code) : code_(code) {}
  const char* kind() const override { return "Exit"; }
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace cli

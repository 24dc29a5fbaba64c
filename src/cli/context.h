// One invocation of one command: where it sits in the line, its parsed values, its streams.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "cli/command.h"
#include "cli/value.h"

namespace cli {

class Asker;

/// The context object the shell hands to a command ("project" is written by `init`).
using Handback = std::map<std::string, std::string>;

/// How a line is run: program name, streams, help width, outside defaults, context object.
struct RunOptions {
  std::string prog_name;                  ///< shown in usage lines, hints and the version line
  std::ostream* out = nullptr;            ///< standard output (help, version); null: the output layer's
  std::ostream* err = nullptr;            ///< standard error (usage errors, notices); null: the output layer's
  std::istream* in = nullptr;             ///< standard input; null: std::cin
  int width = 0;                          ///< help width; 0: help_width() of the terminal's
  /// Per-command defaults supplied from outside: an object keyed by command names as typed,
  /// one level per word, the innermost keyed by parameter name. Null: none.
  const base::Json* default_map = nullptr;
  Handback* obj = nullptr;                ///< null in a one-shot run
  Asker* asker = nullptr;                 ///< questions (the confirmation flag); null: default_asker()
};

class Context {
 public:
  Context(const Command& cmd, std::string info_name, const Context* parent, const RunOptions& opts);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Command& command() const { return *command_; }
  const Context* parent() const { return parent_; }
  /// The name this command was invoked under, as typed (a retired name stays retired).
  const std::string& info_name() const { return info_name_; }
  /// "tovrin dataset pull": the names as typed from the program down to this command.
  std::string command_path() const;
  const std::string& prog_name() const { return options_->prog_name; }

  /// The values the callback receives, by parameter name.
  const Args& args() const { return args_; }
  Args& args() { return args_; }
  /// A parsed value that is not passed to the callback (--yes, --json), or null.
  const Value* hidden_value(std::string_view name) const;
  void set_hidden_value(std::string name, Value value);

  /// Ends the line once the parameter being parsed is done: nothing more of it is parsed or
  /// run, and its status is `code`. For help and version, which print and stop; cheaper than
  /// unwinding an Exit through the parser.
  void finish(int code) { finished_ = code; }
  /// The status finish() gave, if it was called.
  std::optional<int> finished() const { return finished_; }

  /// The command about to run below this group (set before the group's callback), if any.
  const std::optional<std::string>& invoked_subcommand() const { return invoked_subcommand_; }
  void set_invoked_subcommand(std::string name) { invoked_subcommand_ = std::move(name); }

  /// This command's slice of the outside defaults, or null.
  const base::Json* default_map() const { return default_map_; }
  Handback* obj() const { return options_->obj; }
  /// Who answers the framework's questions: the caller's asker, else default_asker().
  Asker& asker() const;
  std::ostream& out() const;
  std::ostream& err() const;
  std::istream& in() const;
  /// The help width: the caller's, else fitted to the terminal on standard output.
  int width() const;
  const RunOptions& options() const { return *options_; }
  /// Help option spellings in force here (inherited from the root).
  const std::vector<std::string>& help_names() const;
  /// True while completion walks the line: nothing may print or fail.
  bool resilient() const { return resilient_; }
  void set_resilient(bool on) { resilient_ = on; }

  /// "Usage: tovrin push [OPTIONS]".
  std::string usage() const;
  /// The full help page of this command.
  std::string help() const;

 private:
  const Command* command_;
  std::string info_name_;
  const Context* parent_;
  const RunOptions* options_;
  const base::Json* default_map_ = nullptr;
  Args args_;
  std::map<std::string, Value, std::less<>> hidden_values_;
  std::optional<std::string> invoked_subcommand_;
  std::optional<int> finished_;
  bool resilient_ = false;
};

}  // namespace cli

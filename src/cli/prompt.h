// Questions the framework asks on a command's behalf (the confirmation flag).
#pragma once

#include <string>

namespace cli {

/// Asks a person; the program supplies one built on the terminal and the output layer, tests a
/// scripted one.
class Asker {
 public:
  virtual ~Asker() = default;
  /// True when a person can answer here (a terminal on standard input, JSON mode off).
  virtual bool can_ask() const = 0;
  /// The typed answer, shown as typed or hidden. End of input or Ctrl-C throws base::Abort.
  virtual std::string ask(const std::string& question, bool hidden) = 0;
  /// A yes/no question; an empty answer gives `default_yes`. End of input or Ctrl-C throws base::Abort.
  virtual bool confirm(const std::string& question, bool default_yes) = 0;
  /// Ends the command because nobody can answer `question` (the output layer's NeedsAnswer).
  [[noreturn]] virtual void unanswerable(const std::string& question, const std::string& reason) = 0;
};

}  // namespace cli

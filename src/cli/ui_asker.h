// The framework's questions asked through the output layer: on the terminal when a person
// can answer, else the output layer's NeedsAnswer.
#pragma once

#include <string>

#include "cli/prompt.h"

namespace cli {

class UiAsker : public Asker {
 public:
  /// ui::can_ask(): JSON mode off and a terminal on standard input.
  bool can_ask() const override;
  /// Through ui::ask / ui::confirm; no answer (end of input, Ctrl-C) throws base::Abort.
  std::string ask(const std::string& question, bool hidden) override;
  bool confirm(const std::string& question, bool default_yes) override;
  /// Throws ui::NeedsAnswer(question, no remedy, reason).
  [[noreturn]] void unanswerable(const std::string& question, const std::string& reason) override;
};

/// The asker used when a run names none.
Asker& default_asker();

}  // namespace cli

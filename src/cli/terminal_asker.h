// The framework's questions on the process's terminal, through the terminal layer's prompts.
#pragma once

#include <functional>
#include <string>

#include "cli/prompt.h"
#include "term/prompt.h"

namespace cli {

class TerminalAsker : public Asker {
 public:
  /// Raises the output layer's "nobody can answer this" ending (NeedsAnswer).
  using Refusal = std::function<void(const std::string& question, const std::string& reason)>;

  explicit TerminalAsker(Refusal nobody_here, term::PromptIo io = {})
      : nobody_here_(std::move(nobody_here)), io_(io) {}

  /// Standard input is a terminal and JSON mode is off.
  bool can_ask() const override;
  std::string ask(const std::string& question, bool hidden) override;
  bool confirm(const std::string& question, bool default_yes) override;
  [[noreturn]] void unanswerable(const std::string& question, const std::string& reason) override;

 private:
  Refusal nobody_here_;
  term::PromptIo io_;
};

}  // namespace cli

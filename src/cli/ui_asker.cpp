/*
 * Forwards the framework's questions to the output layer and keeps no state, so one shared
 * instance serves every run that names no asker. A question nobody can answer ends in a thrown
 * ui::NeedsAnswer.
 */
#include "cli/ui_asker.h"

#include "ui/questions.h"

namespace cli {

bool UiAsker::can_ask() const { return ui::can_ask(); }

std::string UiAsker::ask(const std::string& question, bool hidden) {
  return ui::ask(question, {.hide = hidden});
}

bool UiAsker::confirm(const std::string& question, bool default_yes) {
  return ui::confirm(question, {.default_answer = default_yes});
}

void UiAsker::unanswerable(const std::string& question, const std::string& reason) {
  throw ui::NeedsAnswer(question, "", reason);
}

Asker& default_asker() {
  static UiAsker asker;  // stateless: every call asks the output layer afresh
  return asker;
}

}  // namespace cli

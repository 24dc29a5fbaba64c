#include "cli/ui_asker.h"

#include "cli/errors.h"
#include "term/prompt.h"
#include "ui/questions.h"

namespace cli {

bool UiAsker::can_ask() const { return ui::can_ask(); }

std::string UiAsker::ask(const std::string& question, bool hidden) {
  try {
    return ui::ask(question, {.hide = hidden});
  } catch (const term::Abort& e) {
    throw Abort(abort_cause(e));
  }
}

bool UiAsker::confirm(const std::string& question, bool default_yes) {
  try {
    return ui::confirm(question, {.default_answer = default_yes});
  } catch (const term::Abort& e) {
    throw Abort(abort_cause(e));
  }
}

void UiAsker::unanswerable(const std::string& question, const std::string& reason) {
  throw ui::NeedsAnswer(question, "", reason);
}

Asker& default_asker() {
  static UiAsker asker;  // stateless: every call asks the output layer afresh
  return asker;
}

}  // namespace cli

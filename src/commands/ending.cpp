#include "commands/ending.h"

#include "base/error.h"
#include "base/exit.h"
#include "cli/streams.h"
#include "ui/questions.h"

namespace commands {

namespace {

// A failure of a type nobody declared still gets a report naming it as unknown.
class UnknownFailure : public base::Error {
 public:
  UnknownFailure() : base::Error("a failure of an unknown type") {}
  std::string kind() const override { return "UnknownError"; }
};

int report(const std::exception_ptr& ending, const std::optional<std::string>& command) {
  try {
    std::rethrow_exception(ending);
  } catch (const ui::NeedsAnswer& e) {
    return ui::report_needs_answer(e, command);
  } catch (const std::exception& e) {
    return ui::report_unexpected(e, command);
  } catch (const base::ControlFlow&) {
    // Only the shell's leave request gets here, and only the shell's loop may act on it.
    return base::EXIT_FAILED;
  } catch (...) {
    return ui::report_unexpected(UnknownFailure(), command);
  }
}

}  // namespace

int ending_status(const std::exception_ptr& ending, cli::Mode mode, const std::optional<std::string>& command) {
  try {
    if (auto status = cli::ending_status(ending, cli::standard_err(), mode)) return *status;
    return report(ending, command);
  } catch (...) {
    // The report itself failed (a closed standard error): the status stays honest.
    return base::EXIT_FAILED;
  }
}

}  // namespace commands

#include "commands/ending.h"

#include <cerrno>

#include "base/error.h"
#include "base/exit.h"
#include "cli/streams.h"
#include "ui/output.h"
#include "ui/questions.h"

namespace commands {

namespace {

// A failure of a type nobody declared still gets a report naming it as unknown.
class UnknownFailure : public base::Error {
 public:
  UnknownFailure() : base::Error("a failure of an unknown type") {}
  std::string kind() const override { return "UnknownError"; }
};

// A reader that went away or a closed standard stream: there is nobody left to tell.
bool output_gone(const std::exception& failure) {
  const auto* os = dynamic_cast<const base::OsError*>(&failure);
  if (!os) return false;
  if (os->error_number() == EPIPE) return true;
  return os->error_number() == EBADF && (ui::standard_output().closed() || ui::standard_error().closed());
}

// A report that cannot be written (closed stream, broken pipe, full disk) leaves the status
// it would have returned; it never ends the process by itself.
template <typename Report>
int reported(Report report, int status) {
  try {
    return report();
  } catch (...) {
    return status;
  }
}

int report(const std::exception_ptr& ending, const std::optional<std::string>& command) {
  try {
    std::rethrow_exception(ending);
  } catch (const ui::NeedsAnswer& e) {
    return reported([&] { return ui::report_needs_answer(e, command); }, base::EXIT_USAGE);
  } catch (const std::exception& e) {
    if (output_gone(e)) return base::EXIT_FAILED;
    return reported([&] { return ui::report_unexpected(e, command); }, base::EXIT_FAILED);
  } catch (const base::ControlFlow&) {
    // Only the shell's leave request gets here, and only the shell's loop may act on it.
    return base::EXIT_FAILED;
  } catch (...) {
    return reported([&] { return ui::report_unexpected(UnknownFailure(), command); }, base::EXIT_FAILED);
  }
}

}  // namespace

int ending_status(const std::exception_ptr& ending, cli::Mode mode, const std::optional<std::string>& command) {
  try {
    if (auto status = cli::ending_status(ending, cli::standard_err(), mode)) return *status;
    return report(ending, command);
  } catch (...) {
    // The framework's own report could not be written: that failure is the ending now.
    return report(std::current_exception(), command);
  }
}

}  // namespace commands

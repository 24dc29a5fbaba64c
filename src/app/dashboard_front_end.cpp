#include <exception>

#include "app/front_ends.h"
#include "base/json.h"
#include "cli/run.h"
#include "cli/streams.h"
#include "dashboard/entry.h"
#include "state/identity.h"
#include "ui/questions.h"

namespace app {

namespace {

// Runs a line the way the shell's dispatcher does: the project as the default of the command's
// --dir, and every ending turned into an exit code so the dashboard always gets control back.
int dispatch_line(const cli::Command& root, const std::vector<std::string>& words,
                  const std::optional<std::filesystem::path>& project) {
  base::Json defaults = base::Json::object();
  if (project && !words.empty()) defaults[words.front()]["folder"] = project->string();
  cli::RunOptions opts{.prog_name = std::string(identity::CLI_COMMAND), .default_map = &defaults};
  try {
    return cli::invoke(root, words, opts);
  } catch (const ui::NeedsAnswer& e) {
    return ui::report_needs_answer(e, words.empty() ? std::nullopt : std::optional(words.front()));
  } catch (...) {
    std::exception_ptr ending = std::current_exception();
    if (auto status = cli::ending_status(ending, cli::standard_err(), cli::Mode::Shell)) return *status;
    try {
      std::rethrow_exception(ending);
    } catch (const std::exception& e) {
      return ui::report_unexpected(e, words.empty() ? std::nullopt : std::optional(words.front()));
    } catch (...) {
      return base::EXIT_FAILED;
    }
  }
}

}  // namespace

decltype(commands::FrontEnds::dashboard) dashboard_front_end() {
  return [](const cli::Command& root, const std::filesystem::path& project, long long interval) {
    dashboard::Options options{
        .project = project,
        .interval = static_cast<double>(interval),
        .dispatch = [&root](const std::vector<std::string>& words, const std::optional<std::filesystem::path>& folder) {
          return dispatch_line(root, words, folder);
        }};
    return dashboard::run(options);
  };
}

}  // namespace app

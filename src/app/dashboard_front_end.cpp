#include "app/front_ends.h"
#include "dashboard/entry.h"
#include "shell/dispatch.h"

namespace app {

decltype(commands::FrontEnds::dashboard) dashboard_front_end() {
  return [](const cli::Command& root, const std::filesystem::path& project, long long interval) {
    dashboard::Options options{
        .project = project,
        .interval = static_cast<double>(interval),
        // `execute` on the x key runs the way the shell runs a line: the project as its --dir
        // default, and every way it ends turned into a code so the dashboard gets control back.
        .dispatch = [&root](const std::vector<std::string>& words, const std::optional<std::filesystem::path>& folder) {
          return shell::dispatch::dispatch(words, {.project = folder, .group = &root});
        }};
    return dashboard::run(options);
  };
}

}  // namespace app

#include "commands/notebooks.h"

namespace commands::notebooks {

int run(const Options&) { not_built("notebooks"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.search = a.get<std::string>("search"),
          .show_all = a.get<bool>("show_all"),
          .limit = a.get<long long>("limit"),
          .with_status = a.get<bool>("with_status")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("notebooks",
                 {
                     para("List your Kaggle notebooks."),
                     para({
                         "Was 'tovrin list', which said nothing about what it listed — this tool also",
                         "lists datasets, runtimes, local uploads and paths.  The old spelling still",
                         "works and prints a deprecation notice on stderr.",
                     }),
                 })
      .param(option({"--search", "-s"}, "search").default_to("").describe("Filter by keyword"))
      .param(flag({"--all"}, "show_all").describe("Include public notebooks"))
      .param(option({"--limit"}, "limit").integer().default_to(20).shows_default())
      .param(flag({"--status"}, "with_status")
                 .describe("Also ask Kaggle each notebook's run state (one extra API call per row, so it is opt-in)"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::notebooks

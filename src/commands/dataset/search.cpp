#include "commands/dataset/search.h"

namespace commands::dataset::search {

int run(const Options&) { not_built("dataset search"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.query = a.get<std::string>("query"),
          .limit = a.get<long long>("limit")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("search", {para("Search Kaggle datasets.")})
      .param(argument("QUERY", "query"))
      .param(option({"--limit"}, "limit").integer().default_to(20).shows_default())
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::search

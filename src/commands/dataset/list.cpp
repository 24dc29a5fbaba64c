#include "commands/dataset/list.h"

namespace commands::dataset::list {

int run(const Options&) { not_built("dataset list"); }

Options read(const cli::Context& ctx) { return {.local = ctx.args().get<bool>("local")}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("list", {para("List your Kaggle datasets, or local downloads with --local.")})
      .param(flag({"--local"}, "local").describe("List datasets already on this machine"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::list

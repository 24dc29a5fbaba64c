#include "commands/quota.h"

namespace commands::quota {

int run(const Options&) { not_built("quota"); }

Options read(const cli::Context&) { return {}; }

cli::Command declare(Runner<Options> runner) {
  return cli::command("quota", {cli::para("Show remaining weekly GPU and TPU quota on your Kaggle account.")})
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::quota

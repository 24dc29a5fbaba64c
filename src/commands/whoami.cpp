#include "commands/whoami.h"

namespace commands::whoami {

int run(const Options&) { not_built("whoami"); }

Options read(const cli::Context&) { return {}; }

cli::Command declare(Runner<Options> runner) {
  return cli::command("whoami", {cli::para("Print the authenticated Kaggle username.")})
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::whoami

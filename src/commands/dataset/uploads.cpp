#include "commands/dataset/uploads.h"

namespace commands::dataset::uploads {

int run(const Options&) { not_built("dataset uploads"); }

Options read(const cli::Context&) { return {}; }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("uploads", {para("List local folders previously uploaded as private Kaggle datasets.")})
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::dataset::uploads

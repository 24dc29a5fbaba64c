#include "commands/dataset/files.h"

#include <string>
#include <vector>

#include "base/exit.h"
#include "base/text.h"
#include "commands/dataset/asked.h"
#include "commands/dataset/shared.h"
#include "service/kaggle_text.h"
#include "service/datasets/files.h"
#include "ui/messages.h"
#include "ui/spinner.h"
#include "ui/table.h"

namespace commands::dataset::files {

int run(const Options& opts) {
  require_ref(opts.owner_slug);
  const std::string ref = base::text::strip(opts.owner_slug);
  ui::header("Files in  " + ref);
  service::datasets::DatasetFileListing listing;
  {
    ui::Spinner spinner("Fetching file list…");
    listing = said_by_kaggle("which files  " + ref + "  holds", "dataset files",
                             [&] { return service::datasets::dataset_files(ref); });
  }
  const auto& files = listing.rows;
  if (files.empty()) {
    ui::warn("No files found (or dataset does not exist).");
    return base::EXIT_OK;
  }
  std::vector<ui::Row> rows;
  rows.reserve(files.size());
  const service::KaggleText text;  // the names are Kaggle's
  for (const auto& f : files) rows.push_back({text.shown(f.name), f.size});
  ui::print_table(std::to_string(files.size()) + " file(s)", {"Name", "Size"}, rows);
  if (listing.repeated) ui::warn(LISTING_REPEATED);
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("files", {para("List files inside a Kaggle dataset without downloading.")})
      .param(argument("OWNER_SLUG", "owner_slug").to(&Options::owner_slug))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::files

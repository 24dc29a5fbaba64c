#include "commands/dataset/search.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/exit.h"
#include "commands/dataset/asked.h"
#include "commands/dataset/shared.h"
#include "service/datasets/list.h"
#include "ui/messages.h"
#include "ui/spinner.h"

namespace commands::dataset::search {

int run(const Options& opts) {
  ui::header("Dataset Search: " + opts.query);
  service::datasets::DatasetListing listing;
  {
    ui::Spinner spinner("Searching…");
    // A limit beyond what an int holds asks for everything Kaggle will list anyway.
    const auto limit = std::clamp<long long>(opts.limit, 0, std::numeric_limits<int>::max());
    listing = said_by_kaggle("which datasets match the search", "dataset search", [&] {
      return service::datasets::search_datasets(opts.query, static_cast<int>(limit));
    });
  }
  const auto& results = listing.rows;
  if (results.empty()) {
    ui::warn("No results found.");
    return base::EXIT_OK;
  }
  print_datasets(std::to_string(results.size()) + " result(s)", results);
  if (listing.repeated) ui::warn(LISTING_REPEATED);
  ui::dim("\nDownload with:  tovrin dataset pull <owner/slug>");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("search", {para("Search Kaggle datasets.")})
      .param(argument("QUERY", "query").to(&Options::query))
      .param(option({"--limit"}, "limit").integer().default_to(20).shows_default().to(&Options::limit))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::search

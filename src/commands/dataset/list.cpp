/*
 * Prints one of two tables, the account's datasets fetched from Kaggle or the downloads recorded
 * on this machine, as the --local flag chooses. The declared flag fills Options, and run hands
 * over to one listing or the other. Finding nothing is a warning, not a failure: both listings
 * then still end with EXIT_OK.
 */
#include "commands/dataset/list.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/exit.h"
#include "base/path.h"
#include "commands/dataset/asked.h"
#include "commands/dataset/dir_size.h"
#include "commands/dataset/records_aside.h"
#include "commands/dataset/shared.h"
#include "service/datasets/list.h"
#include "state/download_records.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/spinner.h"
#include "ui/table.h"

namespace commands::dataset::list {

namespace {

int list_mine() {
  ui::header("Your Kaggle Datasets");
  service::datasets::DatasetListing listing;
  {
    // The inner block ends the spinner before a table or warning is printed; `listing` is declared
    // outside it to outlive it.
    ui::Spinner spinner("Fetching…");
    listing = said_by_kaggle("which datasets are on your account", "dataset list",
                             [] { return service::datasets::list_my_datasets(); });
  }
  const auto& datasets = listing.rows;
  if (datasets.empty()) {
    ui::warn("No datasets found on your account.");
    return base::EXIT_OK;
  }
  print_datasets(std::to_string(datasets.size()) + " dataset(s)", datasets);
  if (listing.repeated) ui::warn(LISTING_REPEATED);
  return base::EXIT_OK;
}

int list_local() {
  ui::header("Locally Downloaded Datasets");
  // Has to come before list_datasets, which reads the same index.
  keep_aside_damaged_index();
  const std::vector<state::paths::DatasetRecord> index = state::paths::list_datasets();
  if (index.empty()) {
    ui::warn("No datasets recorded locally.");
    ui::dim("Download one with:  tovrin dataset pull <owner/slug>");
    return base::EXIT_OK;
  }
  std::vector<ui::Row> rows;
  for (const auto& record : index) {
    const std::filesystem::path folder(base::path::text(record.path));
    std::error_code ec;
    // With the error code, a folder that cannot be checked is shown as missing instead of throwing
    // and ending the listing. An entry with an empty path is missing too, and its size stays a
    // dash.
    const bool there = !record.path.empty() && std::filesystem::exists(folder, ec);
    std::string size = "—";
    if (there) {
      // A download's size is that of its files, not of the folder it was put in (a project, say):
      // an older release's download, with no record of them, is sized by its folder.
      const auto placed = state::downloads::files_of(record);
      // The files record counts only when it names this same folder: one made for /data/a does not
      // size an entry at /data/b, which gets its whole folder's size.
      size = placed && placed->folder == record.path ? files_size(folder, placed->files) : dir_size(folder);
    }
    rows.push_back({record.ref, folder.string(), size, there ? "✓" : "✗ missing"});
  }
  ui::print_table(std::to_string(rows.size()) + " local dataset(s)", {"Ref", "Local Path", "Size", "On Disk"}, rows);
  return base::EXIT_OK;
}

}  // namespace

int run(const Options& opts) { return opts.local ? list_local() : list_mine(); }

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("list", {para("List your Kaggle datasets, or local downloads with --local.")})
      .param(flag({"--local"}, "local").describe("List datasets already on this machine").to(&Options::local))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::list

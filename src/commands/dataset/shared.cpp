#include "commands/dataset/shared.h"

#include <algorithm>
#include <system_error>

#include "base/path.h"
#include "commands/ending.h"
#include "project/dataset_sources.h"
#include "service/kaggle_text.h"
#include "state/identity.h"
#include "ui/spinner.h"
#include "ui/table.h"

namespace commands::dataset {

service::datasets::DatasetRef require_ref(std::string_view ref) {
  if (auto parsed = service::datasets::split_dataset_ref(ref)) return *parsed;
  throw Refusal("'" + std::string(ref) + "' is not a valid dataset reference.",
                {{"Expected  owner/slug  (optionally  owner/slug/versions/N)"},
                 Remedy::muted("Find the ref with:  " + std::string(state::identity::CLI_COMMAND) +
                               " dataset search <query>")});
}

bool names_dataset(std::string_view entry, const service::datasets::DatasetRef& ref) {
  auto listed = service::datasets::split_dataset_ref(entry);
  return listed && project::dataset_sources::same_ref(listed->owner_slug(), ref.owner_slug());
}

std::vector<state::paths::DatasetRecord> recorded_downloads(const service::datasets::DatasetRef& ref) {
  // A lookup refuses an index that is no object, where a listing reads it as empty: a pull ends
  // before it downloads what it could not record.
  state::paths::get_dataset_record(ref.text());
  std::vector<state::paths::DatasetRecord> found;
  for (state::paths::DatasetRecord& record : state::paths::list_datasets()) {
    const auto recorded = service::datasets::split_dataset_ref(record.ref);
    if (recorded && recorded->version == ref.version && names_dataset(record.ref, ref)) found.push_back(std::move(record));
  }
  return found;
}

std::vector<state::paths::DatasetRecord> downloads_within(const std::filesystem::path& folder,
                                                          const std::vector<state::paths::DatasetRecord>& own) {
  std::vector<state::paths::DatasetRecord> found;
  for (auto& record : state::paths::list_datasets()) {
    if (record.path.empty() || std::find(own.begin(), own.end(), record) != own.end()) continue;
    const std::filesystem::path path(base::path::text(record.path));
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec) && base::path::is_within(folder, path)) {
      found.push_back(std::move(record));
    }
  }
  return found;
}

std::string kaggle_spelling(const service::datasets::DatasetRef& ref) {
  ui::Spinner spinner("Asking Kaggle…");
  return service::datasets::spelled_by_kaggle(ref).text();
}

std::string mount_text(std::string_view ref) {
  const auto paths = service::datasets::dataset_mount_paths(ref);
  if (!paths.current) return paths.older;
  return *paths.current + "  (older sessions: " + paths.older + ")";
}

std::string given_up(const std::string& ref, const std::string& word) {
  return ref + ":  " + word + (word == "deleted" ? " — it was deleted on Kaggle" : " — Kaggle gave up on it") +
         "; waiting will not help.";
}

void print_datasets(const std::string& title, const std::vector<service::datasets::DatasetRow>& rows) {
  std::vector<ui::Row> table;
  table.reserve(rows.size());
  const service::KaggleText text;  // every cell is Kaggle's
  for (const auto& r : rows) {
    table.push_back({text.shown(r.ref), text.shown(r.title), r.size, text.shown(r.last_update)});
  }
  ui::print_table(title, {"Ref", "Title", "Size", "Last Updated"}, table);
}

}  // namespace commands::dataset

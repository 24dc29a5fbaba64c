#include "commands/dataset/shared.h"

#include "base/exit.h"
#include "state/identity.h"
#include "ui/messages.h"
#include "ui/table.h"

namespace commands::dataset {

service::datasets::DatasetRef require_ref(std::string_view ref) {
  if (auto parsed = service::datasets::split_dataset_ref(ref)) return *parsed;
  ui::error("'" + std::string(ref) + "' is not a valid dataset reference.");
  ui::info("Expected  owner/slug  (optionally  owner/slug/versions/N)");
  ui::dim("Find the ref with:  " + std::string(state::identity::CLI_COMMAND) + " dataset search <query>");
  throw base::ProcessExit(base::EXIT_FAILED);
}

void print_datasets(const std::string& title, const std::vector<service::datasets::DatasetRow>& rows) {
  std::vector<ui::Row> table;
  table.reserve(rows.size());
  for (const auto& r : rows) table.push_back({r.ref, r.title, r.size, r.last_update});
  ui::print_table(title, {"Ref", "Title", "Size", "Last Updated"}, table);
}

}  // namespace commands::dataset

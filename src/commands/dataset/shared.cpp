#include "commands/dataset/shared.h"

#include "base/exit.h"
#include "state/identity.h"
#include "ui/messages.h"
#include "ui/table.h"

namespace commands::dataset {

service::DatasetRef require_ref(std::string_view ref) {
  if (auto parsed = service::split_dataset_ref(ref)) return *parsed;
  ui::error("'" + std::string(ref) + "' is not a valid dataset reference.");
  ui::info("Expected  owner/slug  (optionally  owner/slug/versions/N)");
  ui::dim("Find the ref with:  " + std::string(state::identity::CLI_COMMAND) + " dataset search <query>");
  throw base::ProcessExit(base::EXIT_FAILED);
}

std::string record_text(const base::Json& record, const char* key) {
  if (!record.is_object()) return "";
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

void print_datasets(const std::string& title, const std::vector<service::DatasetRow>& rows) {
  std::vector<ui::Row> table;
  table.reserve(rows.size());
  for (const auto& r : rows) table.push_back({r.ref, r.title, r.size, r.last_update});
  ui::print_table(title, {"Ref", "Title", "Size", "Last Updated"}, table);
}

}  // namespace commands::dataset

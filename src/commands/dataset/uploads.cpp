#include "commands/dataset/uploads.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/exit.h"
#include "base/json.h"
#include "commands/dataset/shared.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/table.h"

namespace commands::dataset::uploads {

int run(const Options&) {
  const base::Json uploads = state::paths::list_local_uploads();
  if (!uploads.is_object() || uploads.empty()) {  // a damaged index reads as empty
    ui::info("No local uploads recorded.  Use  'tovrin dataset upload <path>'.");
    return base::EXIT_OK;
  }
  ui::header("Local Dataset Uploads");
  std::vector<ui::Row> rows;
  for (const auto& [ref, record] : uploads.items()) {
    const std::string local = record_text(record, "local_path");
    std::error_code ec;
    const bool there = !local.empty() && std::filesystem::exists(local, ec);
    rows.push_back({ref, local, there ? "✓" : "✗ missing"});
  }
  ui::print_table(std::to_string(rows.size()) + " upload(s)", {"Kaggle ref", "Local path", "On disk"}, rows);
  ui::dim("Re-upload with:  tovrin dataset upload <path> --update");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("uploads", {para("List local folders previously uploaded as private Kaggle datasets.")})
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::uploads

#include "commands/run/output_report.h"

#include "base/env.h"
#include "base/path.h"
#include "commands/display_name.h"
#include "state/paths.h"
#include "ui/json.h"
#include "ui/messages.h"

namespace commands {

std::filesystem::path output_path(const std::string& kernel_ref, const std::optional<std::string>& override,
                                  const std::optional<std::filesystem::path>& project) {
  // The user named a folder and means that very folder.
  if (override && !override->empty()) return base::path::resolve(base::env::expand_user(*override));
  std::optional<std::string> project_text;
  if (project) project_text = project->string();
  return state::paths::kernel_output_dir(kernel_ref, project_text);
}

base::Json to_json(const Download& download) {
  base::Json out = base::Json::object();
  out["output_dir"] = download.output_dir.string();
  out["files"] = download.files;
  out["count"] = download.files.size();
  out["ref"] = download.ref;
  if (const auto& filters = download.filters) out["filters"] = {{"only", filters->only}, {"exclude", filters->exclude}};
  if (download.skipped_count) out["skipped_count"] = *download.skipped_count;
  return out;
}

void report_output_files(const Download& download, std::string_view empty_message,
                         const std::optional<std::string>& command) {
  if (command && !command->empty()) ui::data(to_json(download), {.command = *command});
  const std::vector<std::string>& files = download.files;
  if (files.empty()) {
    ui::warn(empty_message);
    return;
  }
  ui::ok(std::to_string(files.size()) + " file(s) →  " + download.output_dir.string());
  for (const auto& file : files) ui::dim("    " + listed_name(file, download.output_dir));
}

}  // namespace commands

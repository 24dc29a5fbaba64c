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

void report_output_files(const std::vector<std::string>& files, const std::filesystem::path& out_path,
                         std::string_view empty_message, const std::optional<std::string>& command,
                         const base::Json& extra) {
  if (command && !command->empty()) {
    base::Json payload = base::Json::object();
    payload["output_dir"] = out_path.string();
    payload["files"] = files;
    payload["count"] = files.size();
    for (const auto& item : extra.items()) payload[item.key()] = item.value();
    ui::data(payload, {.command = *command});
  }
  if (files.empty()) {
    ui::warn(empty_message);
    return;
  }
  ui::ok(std::to_string(files.size()) + " file(s) →  " + out_path.string());
  for (const auto& file : files) ui::dim("    " + listed_name(file, out_path));
}

}  // namespace commands

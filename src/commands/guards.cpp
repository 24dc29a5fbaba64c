#include "commands/guards.h"

#include "base/env.h"
#include "base/exit.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/project_files.h"
#include "project/kernel_metadata_edit.h"
#include "project/runtime/document.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace commands {

namespace {

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

}  // namespace

fs::path project_folder(const std::string& dir) { return base::path::resolve(base::env::expand_user(dir)); }

fs::path require_project(const fs::path& folder) {
  fs::path meta = folder / base::KERNEL_METADATA_FILE;
  std::error_code ec;
  if (fs::symlink_status(meta, ec).type() == fs::file_type::not_found) {
    ui::error("No kernel-metadata.json in " + folder.string());
    ui::info("Run  '" + cli_command() + " init'  first.");
    throw base::ProcessExit(base::EXIT_FAILED);
  }
  // A project command killed while rewriting one of these left its temp file here.
  base::file::remove_orphan_temps(
      folder, {std::string(base::KERNEL_METADATA_FILE), std::string(project::runtime::RUNTIME_FILE)});
  return meta;
}

void require_coherent_metadata(const base::Json& meta, const fs::path& folder) {
  std::optional<std::string> reason = project::kernel_metadata::incoherence(meta);
  if (!reason) return;
  std::string code_file = "<code_file>";
  if (auto it = meta.find("code_file"); it != meta.end() && it->is_string() && !it->get<std::string>().empty())
    code_file = it->get<std::string>();
  ui::error(*reason);
  ui::info("Fix kernel-metadata.json, or retarget the project with:  " + cli_command() + " init " + code_file +
           " --dir \"" + folder.string() + "\"");
  throw base::ProcessExit(base::EXIT_FAILED);
}

std::string resolve_ref(const std::optional<std::string>& kernel_ref, const std::string& folder) {
  if (kernel_ref && !kernel_ref->empty()) return *kernel_ref;
  fs::path meta = project_folder(folder) / base::KERNEL_METADATA_FILE;
  std::error_code ec;
  if (!fs::exists(meta, ec)) {
    ui::error("No KERNEL_REF given and no kernel-metadata.json found.");
    ui::info("Pass the ref explicitly:  username/notebook-slug");
    throw base::ProcessExit(base::EXIT_FAILED);
  }
  base::Json doc = base::json::read_document(meta);
  return doc.at("id").get<std::string>();
}

void ensure_init(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder / base::KERNEL_METADATA_FILE, ec)) return;
  project::runtime::load(folder, [](const std::string& msg) { ui::warn(msg); });
}

}  // namespace commands

#include "commands/dataset/upload.h"

#include <filesystem>
#include <string>

#include "base/exit.h"
#include "base/text.h"
#include "commands/dataset/shared.h"
#include "commands/guards.h"
#include "service/dataset_refs.h"
#include "service/dataset_upload.h"
#include "state/identity.h"
#include "state/paths.h"
#include "ui/console.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::dataset::upload {

namespace {

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

/// Decides, for a folder uploaded before, whether this upload is a new version of that
/// dataset. Sets `update` and `slug` for a new version; false when the user declined.
bool settle_recorded(const std::filesystem::path& local_path, bool& update, std::string& slug) {
  auto existing = state::paths::find_upload_by_path(local_path.string());
  if (!existing) return true;
  const auto& [ref, record] = *existing;
  if (!service::dataset_exists(ref)) {
    ui::dim(ref + " is no longer on Kaggle — uploading as a new dataset.");
    state::paths::forget_local_upload(ref);
    return true;
  }
  ui::warn("This folder was already uploaded as  " + ref);
  if (!ui::confirm("  Upload again as a new version?",
                   {.remedy = "Pass  --update  to upload a new version, or " + cli_command() + " dataset attach " + ref +
                              "  to use the one there."})) {
    ui::info("Skipped.  Use  " + cli_command() + " dataset attach " + ref + "  to attach it to a kernel.");
    return false;
  }
  update = true;
  if (std::string recorded = record_text(record, "slug"); !recorded.empty()) slug = recorded;
  return true;
}

void print_plan(const std::filesystem::path& local_path, const std::string& slug, bool update,
                const service::FolderCensus& census) {
  ui::header("Upload Dataset  →  Kaggle (private)");
  ui::info("Local path:  " + local_path.string());
  ui::info("Slug:        " + slug);
  ui::info(update ? "Mode:        new version" : "Mode:        new dataset");
  std::string contents = "Contents:    " + std::to_string(census.files) + " file(s), " +
                         base::text::fixed(static_cast<double>(census.bytes) / 1e6, 1) + " MB";
  if (census.dirs.empty()) {
    contents += "  (no subfolders)";
  } else {
    contents += "  in " + std::to_string(census.dirs.size()) + " folder(s): " + base::text::join(census.dirs, ", ");
  }
  ui::info(contents);
  ui::emit("");
}

}  // namespace

int run(const Options& opts) {
  const std::filesystem::path local_path = project_folder(opts.path);
  std::string slug = service::clean_slug(opts.name && !opts.name->empty() ? *opts.name : local_path.filename().string());
  bool update = opts.update;
  // With --update the record is not consulted: the user said what to do.
  if (!update && !settle_recorded(local_path, update, slug)) return base::EXIT_OK;

  const service::FolderCensus census = service::dataset_census(local_path);
  print_plan(local_path, slug, update, census);

  service::UploadOptions upload{.title = opts.title, .update = update};
  if (opts.message && !opts.message->empty()) upload.version_note = *opts.message;
  std::string ref;
  {
    ui::Spinner spinner("Uploading to Kaggle…");
    ref = service::upload_local_dataset(local_path, slug, upload);
  }
  state::paths::record_local_upload(ref, local_path.string(), slug);
  ui::ok("Uploaded →  " + ref);
  if (!census.dirs.empty()) ui::dim("Subfolders were uploaded as archives; Kaggle unpacks them, which can take a minute.");
  ui::dim("Inside your kernel:  /kaggle/input/" + slug + "/");
  ui::info("Attach to a kernel with:  tovrin dataset attach " + ref + " --dir <folder>");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("upload",
                 {
                     para("Upload a local folder as a private Kaggle dataset."),
                     kept({
                         "The folder's files become available to any of your kernels at:",
                         "  /kaggle/input/<slug>/",
                     }),
                     kept({
                         "Examples:",
                         "  tovrin dataset upload ./data/train-csv --name my-training-data",
                         "  tovrin dataset upload ./data/train-csv --update   # re-upload a new version",
                     }),
                 })
      // An existing folder, passed on as typed.
      .param(argument("PATH", "path").path_check({.exists = true, .file_okay = false}).to(&Options::path))
      .param(option({"--name"}, "name").describe("Kaggle dataset slug  (default: folder name)").to(&Options::name))
      .param(option({"--title"}, "title").describe("Human-readable title").to(&Options::title))
      .param(flag({"--update"}, "update")
                 .describe("Create a new version if dataset already exists")
                 .to(&Options::update))
      .param(option({"--message"}, "message")
                 .meta("TEXT")
                 .describe("Version note recorded on Kaggle for this upload")
                 .to(&Options::message))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::upload

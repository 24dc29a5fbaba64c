#include "commands/dataset/upload.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/exit.h"
#include "base/python_text.h"
#include "base/text.h"
#include "commands/dataset/shared.h"
#include "commands/ending.h"
#include "commands/guards.h"
#include "commands/run/watching/pipeline_steps.h"
#include "project/kernel_metadata.h"
#include "project/notebook/code_file.h"
#include "project/notebook/project_lock.h"
#include "project/notebook/undo_sidecar.h"
#include "service/datasets/folder.h"
#include "service/datasets/refs.h"
#include "service/datasets/upload.h"
#include "state/identity.h"
#include "state/paths.h"
#include "ui/console.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::dataset::upload {

namespace {

namespace fs = std::filesystem;

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

/// Decides, for a folder uploaded before, whether this upload is a new version of that
/// dataset. Sets `update` and `slug` for a new version; false when the user declined.
bool settle_recorded(const fs::path& local_path, bool& update, std::string& slug) {
  auto existing = state::paths::find_upload_by_path(local_path.string());
  if (!existing) return true;
  const std::string& ref = existing->ref;
  if (!service::datasets::dataset_exists(ref)) {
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
  if (!existing->slug.empty()) slug = existing->slug;
  return true;
}

/// Ends the command, before anything is placed or sent, when Kaggle would refuse the slug or
/// (for a new dataset, the only upload that sends one) the title: one line naming the rule and
/// the option that changes it.
void require_names_kaggle_takes(const std::string& slug, const std::string& title, bool update) {
  if (!service::datasets::kaggle_takes_slug(slug, !update)) {
    const std::string rule = update ? "lower-case letters, digits and '-'"
                                    : "6 to 50 lower-case letters, digits and '-'";
    throw Refusal("The dataset slug " + base::python::repr(slug) + " is not one Kaggle takes (" + rule +
                  "): choose another with --name.");
  }
  if (!update && !service::datasets::kaggle_takes_title(title)) {
    throw Refusal("The dataset title " + base::python::repr(title) +
                  " is not one Kaggle takes (6 to 50 characters): choose another with --title.");
  }
}

/// Ends the command, before anything is sent, when the signed-in user already has a dataset at
/// the slug: a new dataset there would be refused once every file had gone.
void require_free_slug(const std::string& slug) {
  std::optional<std::string> taken;
  {
    ui::Spinner spinner("Checking the slug on Kaggle…");
    taken = service::datasets::dataset_in_use(slug);
  }
  if (!taken) return;
  throw Refusal("Dataset  " + *taken + "  already exists on Kaggle: --update adds a version to it, --name chooses "
                "another slug.");
}

/// A folder that holds a project is held as a run of it holds it, for the length of the
/// upload, so that no run's tracker or undo copy is read as the user's data; a notebook a
/// killed run left instrumented is put back first. `withheld` gets the notebook's undo copy.
std::optional<project::notebook::ProjectLock> hold_if_project(const fs::path& folder, std::vector<fs::path>& withheld) {
  if (!project::kernel_metadata::exists(folder)) return std::nullopt;
  auto lock = std::make_optional(watching::hold_project(folder, base::system_clock()));
  std::optional<project::KernelMetadata> meta;
  try {
    meta = project::kernel_metadata::read_file(project::kernel_metadata::path(folder));
  } catch (const std::exception&) {
    return lock;  // a description that cannot be read names no notebook; it is never sent
  }
  watching::repair_leftover_tracker(folder, *meta);
  if (auto code_file = meta->code_file().text(); code_file && !code_file->empty()) {
    try {
      withheld.push_back(project::notebook::undo_sidecar(project::notebook::code_file_path(folder, *code_file)));
    } catch (const base::ValueError&) {
      // A code file outside the folder has no undo copy in it.
    }
  }
  return lock;
}

void print_plan(const fs::path& local_path, const std::string& slug, bool update,
                const service::datasets::FolderCensus& census) {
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
  const fs::path local_path = project_folder(opts.path);
  const bool named = opts.name && !opts.name->empty();
  std::string slug = service::datasets::clean_slug(named ? *opts.name : local_path.filename().string());
  bool update = opts.update;
  if (update && !named) {
    // A new version goes where the folder went before, as the question's "yes" sends it.
    if (auto existing = state::paths::find_upload_by_path(local_path.string()); existing && !existing->slug.empty()) {
      slug = existing->slug;
    }
  }
  // With --update the question is not asked: the user said what to do.
  if (!update && !settle_recorded(local_path, update, slug)) return base::EXIT_OK;
  const std::string title = opts.title && !opts.title->empty() ? *opts.title : slug;
  require_names_kaggle_takes(slug, title, update);
  if (!update) require_free_slug(slug);

  service::datasets::UploadOptions upload{.title = title, .update = update};
  const auto hold = hold_if_project(local_path, upload.withheld);
  service::datasets::take_leftovers(local_path);  // before the count, so that it counts what is sent
  const service::datasets::FolderCensus census = service::datasets::dataset_census(local_path);
  print_plan(local_path, slug, update, census);

  if (opts.message && !opts.message->empty()) upload.version_note = *opts.message;
  std::string ref;
  {
    ui::Spinner spinner("Uploading to Kaggle…");
    ref = service::datasets::upload_local_dataset(local_path, slug, upload);
  }
  state::paths::record_local_upload(ref, local_path.string(), slug);
  ui::ok("Uploaded →  " + ref);
  if (!census.dirs.empty()) ui::dim("Subfolders were uploaded as archives; Kaggle unpacks them, which can take a minute.");
  ui::dim("Inside your kernel:  " + mount_text(ref));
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
                         "  /kaggle/input/datasets/<owner>/<slug>/",
                         "  (older sessions: /kaggle/input/<slug>/)",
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

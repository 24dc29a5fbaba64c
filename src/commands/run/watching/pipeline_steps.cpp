/*
 * Carries out the steps that ready a project folder for a run and push it. Before the first write
 * come the checks that can refuse a name or a path; then the project lock is taken, leftovers of a
 * stopped run are repaired, and a named file is copied over the code file. After the banner, the
 * push puts the cell tracker into the notebook only for as long as the upload lasts. The steps
 * share no state in memory: they meet in the project folder and its metadata, so the caller must
 * keep their order and hold the lock from the repair until the push returns.
 */
#include "commands/run/watching/pipeline_steps.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/env.h"
#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "base/project_files.h"
#include "base/text.h"
#include "commands/ending.h"
#include "commands/guards.h"
#include "commands/run/pushing.h"
#include "kaggle/refs.h"
#include "project/kernel_metadata_edit.h"
#include "project/notebook/code_file.h"
#include "project/notebook/injection_guard.h"
#include "project/notebook/instrument.h"
#include "project/notebook/undo_sidecar.h"
#include "project/runtime/select.h"
#include "service/client_cache.h"
#include "service/push.h"
#include "service/quota_cache.h"
#include "state/identity.h"
#include "ui/console.h"
#include "ui/messages.h"
#include "ui/spinner.h"

namespace commands::watching {

namespace {

std::string cli_command() { return std::string(state::identity::CLI_COMMAND); }

// A plain function, so that it can be handed to the InjectionGuard as its way to warn.
void warn(const std::string& msg) { ui::warn(msg); }

std::string kind_text(const std::optional<std::string>& kind, const char* none) { return kind ? *kind : none; }

// Where the named file goes: over the code file the metadata names (kept inside the
// project), else beside it under its own name.
fs::path destination_of(const fs::path& project, const project::KernelMetadata& meta, const fs::path& source) {
  // Metadata without a code_file entry lets the copy keep its own name: /tmp/a.ipynb goes to
  // a.ipynb in the project. With an entry "main.ipynb" the same file lands on main.ipynb instead,
  // and its own name is lost.
  if (!meta.code_file().present()) return project / source.filename();
  if (auto code_file = meta.code_file().text(); code_file && !code_file->empty()) {
    return project::notebook::code_file_path(project, *code_file);
  }
  return project;  // names no file: refused below as a project of unknown kind
}

// A failed comparison, as when the destination does not exist yet, counts as "not the same" and
// lets the copy go ahead.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// A notebook the run could not read is refused before it replaces the project's own.
void require_runnable(const fs::path& source, const std::string& bytes) {
  if (!project::notebook::is_notebook_name(source)) return;
  try {
    base::json::naming_source(source, [&] { project::notebook::require_notebook_text(bytes); });
  } catch (const base::TypeError& e) {
    // Rethrown as the same type with its position kept, adding only which file was meant.
    throw base::TypeError(std::string(e.what()) + " in " + source.string(), e.where());
  }
}

// Contents, modification time and permission bits, as a copy that keeps its metadata does.
void copy_with_times(const fs::path& source, const fs::path& destination) {
  // Follows a symbolic link, so the mode taken is that of the file whose bytes are read.
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) base::throw_os_error("Cannot read " + source.string(), errno);
  const std::string bytes = base::file::read_small(source, {.max_bytes = base::CODE_FILE_MAX_BYTES});
  // Checks the very bytes about to be written, so a file that changes on disk meanwhile cannot
  // slip past, and a refusal leaves the destination untouched.
  require_runnable(source, bytes);
  // The mask drops the file type from the mode and keeps the permission bits: 0100644 becomes
  // 0644. The destination's former mode is not kept.
  base::file::write_atomic(destination, bytes,
                           {.new_mode = static_cast<mode_t>(st.st_mode & 07777), .keep_mode = false});
  // Has to follow the write, which would otherwise leave the time of the copy on the file.
  fs::last_write_time(destination, fs::last_write_time(source));
}

}  // namespace

// Matters only when the source's name survives the copy. A name that is not UTF-8 passes if the
// metadata names another code file, because the copy then takes that name.
void require_utf8_code_file(const fs::path& project, const project::KernelMetadata& meta, const std::string& notebook) {
  const fs::path source = base::env::expand_user(notebook);
  const std::string name = source.filename().string();
  if (base::text::valid_utf8(name)) return;
  if (destination_of(project, meta, source).filename() == source.filename()) require_utf8_name(name);
}

// Runs after the leftover repair: the other way round, an undo copy from a stopped run could bring
// the old notebook back over the file just copied in.
void copy_in(const fs::path& project, const project::KernelMetadata& meta, const std::string& notebook) {
  const fs::path source = fs::absolute(base::env::expand_user(notebook));
  std::error_code ec;
  if (!fs::exists(source, ec)) {
    throw Refusal("Notebook not found: " + source.string());
  }
  const fs::path destination = destination_of(project, meta, source);
  const std::string source_name = source.filename().string();
  const auto source_kind = project::kernel_metadata::kernel_type_for(source_name);
  const auto destination_kind = project::kernel_metadata::kernel_type_for(destination.filename().string());
  // Replacing the code file must not change the project's kind: a .py file given to a project that
  // runs main.ipynb is refused, with the command that switches the format.
  if (source_kind != destination_kind) {
    throw Refusal(source_name + " is a " + kind_text(source_kind, "file tovrin cannot push") +
                      ", but this project runs " + destination.filename().string() + " (" +
                      kind_text(destination_kind, "unknown") + ").",
                  {{"Switch the project's format with:  " + cli_command() + " init " + source_name + " --dir \"" +
                    project.string() + "\""}});
  }
  // Naming the project's own code file is allowed and leaves it unwritten.
  if (same_file(source, destination)) return;
  copy_with_times(source, destination);
  ui::info("Copied  " + source_name + "  →  " + destination.string());
}

// Tries once without waiting, so the spinner shows only when another run holds the project. After
// PROJECT_WAIT_SECONDS without the lock the command is refused. The caller owns the returned lock
// and decides when the next run may start.
project::notebook::ProjectLock hold_project(const fs::path& project, base::Clock& clock) {
  std::optional<project::notebook::ProjectLock> lock = project::notebook::ProjectLock::try_take(project);
  if (!lock) {
    ui::Spinner spinner("Waiting for another run of this project to finish its upload…");
    lock = project::notebook::take_project_lock(project, clock, base::seconds(PROJECT_WAIT_SECONDS));
  }
  if (!lock) {
    throw Refusal("Another run is pushing the project in " + project.string() + " right now.",
                  {{"Let it finish its upload, then run this again."}});
  }
  return std::move(*lock);
}

// Asked before anything is written, since the undo copy's path is longer than the notebook's own
// and may not fit. Scripts and projects without a readable code file need no undo copy and pass.
void require_undo_room(const fs::path& project, const project::KernelMetadata& meta) {
  const std::optional<std::string> code_file = meta.code_file().text();
  if (!code_file || !project::notebook::is_notebook_name(*code_file)) return;
  fs::path notebook;
  try {
    notebook = project::notebook::code_file_path(project, *code_file);
  } catch (const base::ValueError&) {
    return;  // a code file outside the project is refused where it is used
  }
  require_room_for(project::notebook::undo_sidecar(notebook),
                   "the copy of the notebook a run keeps there while the cell tracker is in it",
                   "put the project in a folder with a shorter path, or run with --no-cell-report");
}

// Needs the project lock: without it, the tracker of a run still uploading would be taken for a
// leftover and removed under it.
void repair_leftover_tracker(const fs::path& project, const project::KernelMetadata& meta) {
  std::optional<fs::path> code_file;
  try {
    code_file = project::notebook::tracker_target(project, meta);
  } catch (const base::ValueError&) {
    return;  // a code file outside the project is refused where it is used
  }
  if (code_file) repair_notebook(*code_file);
}

void repair_notebook(const fs::path& notebook) {
  // A run killed while writing the code file or its undo copy left a temp file beside them.
  base::file::remove_orphan_temps(notebook.parent_path(),
                                  {notebook.filename().string(), project::notebook::undo_sidecar(notebook).filename().string()});
  // Stands after the temp file cleanup, so scripts get that too; only notebooks can hold a
  // tracker.
  if (!project::notebook::is_notebook_name(notebook)) return;
  const std::string name = notebook.filename().string();
  switch (project::notebook::recover_notebook(notebook)) {
    case project::notebook::Recovery::Restored:
      ui::warn("Put back " + name + " as it was before an earlier run that was stopped while the cell tracker was in it.");
      break;
    case project::notebook::Recovery::TrackerRemoved:
      ui::warn("Took out the cell tracker an earlier, stopped run left in " + name + "; your edits since are kept.");
      break;
    case project::notebook::Recovery::StrayRemoved:
      ui::warn("Took out the cell tracker an earlier run left in " + name + "; the rest of the notebook is as it was.");
      break;
    default:
      break;
  }
}

void print_banner(const Banner& b) {
  ui::header(b.title);
  ui::info("Kernel:    " + b.kernel_ref);
  ui::info("Runtime:   " + b.runtime.name + "  (" + project::runtime::accel_label(b.runtime.config) + ")");
  ui::info(std::string(b.is_script ? "Script:  " : "Notebook:") + "  " + b.code_file);
  ui::info("Outputs →  " + b.outputs.string());
  if (!b.datasets.empty()) ui::info("Datasets:  " + base::text::join(b.datasets, ", "));
  // The metadata already carries the runtime by now, so these lines tell what was overruled. The
  // list is empty when the runtime was chosen explicitly.
  if (!b.drift.empty()) {
    ui::warn("kernel-metadata.json disagreed with the active runtime '" + b.runtime.name + "' — the runtime above wins:");
    for (const auto& line : b.drift) ui::dim("    " + line);
    ui::dim("    Change it with:  " + cli_command() + " runtime use <name>");
  }
  ui::emit("");
}

PushedRun push_project(const fs::path& project, const project::KernelMetadata& meta, bool instrument,
                       const std::string& kernel_ref, RunVersion& version) {
  // Declared outside the if so that it outlives the upload; inside that block, the tracker would
  // be gone before the push read the notebook. A push that throws restores the notebook too, as
  // the guard is destroyed on the way out.
  std::optional<project::notebook::InjectionGuard> tracker;
  if (instrument) {
    if (auto code_file = project::notebook::tracker_target(project, meta)) {
      tracker.emplace(*code_file, warn, project);
      if (tracker->injected()) ui::dim("Cell tracker injected — per-cell report will be shown after run.");
    }
  }
  const service::PushRecord pushed = pushing::push(project, meta, "Pushing to Kaggle…", [&version] {
    service::with_client([](kaggle::Client&) {});  // signed in here, as the push itself would be
    version.learn_before_push();
  });
  // Reached only when the push did not throw, and filed under the ref the project asked for, not
  // the one Kaggle answered with.
  service::remember_quota_at_push(kernel_ref);
  return {answered_ref(pushed.ref, kernel_ref), pushed.version};
  // The tracker's scope ends here: the user's bytes are back before anything else happens.
}

// Takes the last two non-empty parts, so "/code/someone/my-kernel/" gives "someone/my-kernel". An
// answer with fewer than two parts, such as "my-kernel" or an empty one, gives the fallback.
std::string answered_ref(const std::string& answer, const std::string& fallback) {
  std::vector<std::string> parts;
  for (auto& part : base::text::split(answer, "/")) {
    if (!part.empty()) parts.push_back(part);
  }
  if (parts.size() < 2) return fallback;
  const std::string& owner = parts[parts.size() - 2];
  const std::string& slug = parts.back();
  // The result becomes the ref that the watch and the downloads ask about, so one malformed part
  // discards the whole answer.
  if (!kaggle::is_ref_part(owner) || !kaggle::is_ref_part(slug)) return fallback;
  return owner + "/" + slug;
}

}  // namespace commands::watching

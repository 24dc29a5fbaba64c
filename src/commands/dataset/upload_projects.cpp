#include "commands/dataset/upload_projects.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "base/clock.h"
#include "base/error.h"
#include "base/made_record.h"
#include "base/python_text.h"
#include "commands/run/watching/pipeline_steps.h"
#include "project/kernel_metadata.h"
#include "project/notebook/code_file.h"
#include "project/notebook/instrument.h"
#include "project/notebook/undo_sidecar.h"
#include "service/datasets/folder.h"
#include "ui/messages.h"

namespace commands::dataset::upload {

namespace {

namespace fs = std::filesystem;
using project::notebook::UndoEntry;

bool left_out(const fs::path& dir) {
  const std::string name = dir.filename().string();
  const auto& ignored = service::datasets::IGNORED_FOLDERS;
  return std::find(ignored.begin(), ignored.end(), name) != ignored.end();
}

/// A notebook the record ties to an undo copy, and the folder the run that wrote it held.
struct Instrumented {
  fs::path notebook;
  fs::path project;
};

/// What a run may have left in the folder, found before anything is held.
struct Found {
  std::vector<fs::path> projects;  ///< the folders that hold a project, sorted
  std::vector<Instrumented> instrumented;
  std::vector<fs::path> moved_copies;  ///< recorded copies found here away from their place
};

/// The entry of `undos` whose notebook is the very file at `path` (links not followed).
const UndoEntry* written_as(const fs::path& path, const std::vector<UndoEntry>& undos) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const base::file::EntryId seen = base::file::EntryId::of(st);
  auto may_be = [&](const UndoEntry& u) { return u.notebook_id && u.notebook_id->entry == seen; };
  if (std::none_of(undos.begin(), undos.end(), may_be)) return nullptr;
  const auto now = base::file::MadeId::at(path);  // read only for a file that may be one
  for (const auto& u : undos) {
    if (now && may_be(u) && u.notebook_id->proves(*now)) return &u;
  }
  return nullptr;
}

/// The folders below `folder` (and it) that hold a project, and the notebooks the record ties
/// to an undo copy: the one each recorded copy in the folder was made for, and any notebook in
/// the folder that is the very file a run wrote its tracker into, renamed or moved since. A
/// recorded copy found here away from its place (a folder above it renamed) is recorded here.
Found look_through(const fs::path& folder, const std::vector<UndoEntry>& undos) {
  Found found;
  const auto dir = base::file::folder_id(folder);
  for (const auto& undo : undos) {
    if (dir && base::file::lies_in(undo.copy, *dir, true)) found.instrumented.push_back({undo.notebook, undo.project});
  }
  if (project::kernel_metadata::exists(folder)) found.projects.push_back(folder);
  const bool astray = std::any_of(undos.begin(), undos.end(), [](const UndoEntry& u) {
    std::error_code gone;
    return !fs::exists(fs::symlink_status(u.copy, gone));
  });
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_symlink(kind)) continue;
    if (!it->is_directory(kind)) {
      const UndoEntry* undo = project::notebook::is_notebook_name(it->path()) ? written_as(it->path(), undos) : nullptr;
      if (undo) found.instrumented.push_back({it->path(), undo->project});
      // A copy moved here with a folder above it: its entry follows it, and so it is withheld.
      if (auto moved = astray ? project::notebook::undo_moved_to(it->path(), undos) : std::nullopt) {
        found.instrumented.push_back({moved->notebook, moved->project});
        found.moved_copies.push_back(moved->copy);
      }
      continue;
    }
    if (left_out(it->path())) {
      it.disable_recursion_pending();  // never sent: nothing of a run in it can leave
      continue;
    }
    if (project::kernel_metadata::exists(it->path())) found.projects.push_back(it->path());
  }
  std::sort(found.projects.begin(), found.projects.end());
  return found;
}

/// The project a notebook lies in: the nearest folder above it that holds one.
std::optional<fs::path> project_of(const fs::path& notebook) {
  for (fs::path dir = notebook.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (project::kernel_metadata::exists(dir)) return dir;
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

/// Holds each of `folders` once, in path order.
std::vector<project::notebook::ProjectLock> hold_all(std::vector<fs::path> folders) {
  std::sort(folders.begin(), folders.end());
  std::vector<base::file::EntryId> seen;
  std::vector<project::notebook::ProjectLock> locks;
  for (const auto& dir : folders) {
    const auto id = base::file::folder_id(dir);
    if (!id || std::find(seen.begin(), seen.end(), *id) != seen.end()) continue;  // one folder, one lock
    seen.push_back(*id);
    locks.push_back(watching::hold_project(dir, base::system_clock()));
  }
  return locks;
}

bool still_tracked(const fs::path& notebook) {
  try {
    return project::notebook::holds_tracker_cell(project::notebook::read_exact(notebook));
  } catch (const std::exception&) {
    return false;  // gone, or no notebook: no tracker cell of ours is sent in it
  }
}

/// How `path` is named in the folder's listing.
std::string shown(const fs::path& folder, const fs::path& path) {
  std::error_code ec;
  const fs::path relative = fs::relative(path, folder, ec);
  return ec || relative.empty() || *relative.begin() == ".." ? path.string() : relative.string();
}

/// What the upload keeps from the folder's projects, and the notebooks it has repaired.
struct Repairs {
  fs::path folder;
  std::vector<fs::path> withheld;
  std::vector<fs::path> done;
};

/// Repairs `notebook` as a run does before its push, once; one that still holds the tracker
/// then is not sent, and one line names it.
void repair_or_withhold(const fs::path& notebook, Repairs& repairs) {
  std::error_code ec;
  if (!fs::is_regular_file(notebook, ec)) return;
  const fs::path real = fs::weakly_canonical(notebook, ec);
  if (ec || std::find(repairs.done.begin(), repairs.done.end(), real) != repairs.done.end()) return;
  repairs.done.push_back(real);
  try {
    watching::repair_notebook(notebook);
  } catch (const std::exception&) {
    // Told below by what the notebook holds.
  }
  if (!project::notebook::is_notebook_name(notebook) || !still_tracked(notebook)) return;
  repairs.withheld.push_back(notebook);
  ui::warn("Not uploaded: " + base::python::repr(shown(repairs.folder, notebook)) +
           " (the cell tracker a stopped run left in it could not be taken out)");
}

/// Repairs what a killed run left in the project in `dir`, and withholds the undo copy its
/// notebook has under the names made from the notebook's (the previous release's, which kept no
/// record, and the shortened one of a long name): such a copy, when no entry shows it, is known
/// only beside the notebook the description names.
void repair_project(const fs::path& dir, Repairs& repairs) {
  std::optional<project::KernelMetadata> meta;
  try {
    meta = project::kernel_metadata::read_file(project::kernel_metadata::path(dir));
  } catch (const std::exception&) {
    return;  // a description that cannot be read names no notebook
  }
  const std::optional<std::string> named = meta->code_file().text();
  if (!named || named->empty()) return;
  fs::path code_file;
  try {
    code_file = project::notebook::code_file_path(dir, *named);
  } catch (const base::ValueError&) {
    return;  // a code file outside the project has no undo copy in it
  }
  repairs.withheld.push_back(project::notebook::former_undo_sidecar(code_file));
  repairs.withheld.push_back(project::notebook::undo_sidecar(code_file));
  repair_or_withhold(code_file, repairs);
}

}  // namespace

HeldProjects hold_projects(const fs::path& folder) {
  const Found found = look_through(folder, project::notebook::recorded_undos());
  // The folder the run held, which may not describe a project any more, and the project the
  // notebook lies in now.
  std::vector<fs::path> projects = found.projects;
  for (const auto& [notebook, held_by_run] : found.instrumented) {
    if (base::file::folder_id(held_by_run)) projects.push_back(held_by_run);
    if (auto dir = project_of(notebook)) projects.push_back(*dir);
  }
  HeldProjects held;
  held.locks = hold_all(std::move(projects));
  Repairs repairs{folder, {}, {}};
  for (const auto& dir : found.projects) repair_project(dir, repairs);
  for (const auto& instrumented : found.instrumented) repair_or_withhold(instrumented.notebook, repairs);
  held.withheld = std::move(repairs.withheld);
  held.withheld.insert(held.withheld.end(), found.moved_copies.begin(), found.moved_copies.end());
  // Every copy tovrin keeps in the folder, whatever describes its project: what the repair left.
  const auto dir = base::file::folder_id(folder);
  for (const auto& undo : project::notebook::recorded_undos()) {
    if (dir && base::file::lies_in(undo.copy, *dir, true)) held.withheld.push_back(undo.copy);
  }
  return held;
}

}  // namespace commands::dataset::upload

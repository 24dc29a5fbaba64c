#include "project/notebook/undo_sidecar.h"

#include <optional>

#include "base/file.h"
#include "base/project_files.h"
#include "project/notebook/instrument.h"
#include "state/identity.h"

namespace project::notebook {

fs::path undo_sidecar(const fs::path& notebook) {
  const std::string name = notebook.filename().string();
  constexpr std::string_view app = state::identity::APP_NAME;
  std::string hidden;
  hidden.reserve(name.size() + app.size() + 7);
  hidden.append(".").append(name).append(".").append(app).append("-undo");
  return notebook.parent_path() / hidden;
}

void keep_undo(const fs::path& notebook, const std::string& undo) {
  // Private whatever was there before: the notebook may hold what its owner keeps to themself.
  base::file::write_atomic(undo_sidecar(notebook), undo, {.new_mode = 0600, .keep_mode = false});
}

void drop_undo(const fs::path& notebook) noexcept {
  std::error_code ec;
  fs::remove(undo_sidecar(notebook), ec);
}

Recovery recover_notebook(const fs::path& notebook) {
  std::optional<std::string> kept =
      base::file::read_small_if_exists(undo_sidecar(notebook), {.max_bytes = base::CODE_FILE_MAX_BYTES});
  if (!kept) return take_out_tracker(notebook) ? Recovery::StrayRemoved : Recovery::None;
  std::string now;
  bool tracked = false;
  try {
    now = read_exact(notebook);
    tracked = holds_tracker_cell(now);
  } catch (const std::exception&) {
    return Recovery::Kept;  // gone or not a notebook any more: a person should look
  }
  if (!tracked) {
    drop_undo(notebook);
    return Recovery::Dropped;
  }
  std::optional<std::string> as_left;
  try {
    as_left = instrumented_text(*kept);
  } catch (const std::exception&) {
    // A sidecar that is not a notebook can only be compared as unequal.
  }
  const PutBack done = restore_notebook(notebook, *kept, as_left);
  drop_undo(notebook);
  switch (done) {
    case PutBack::Restored:
    case PutBack::Recreated:
      return Recovery::Restored;
    case PutBack::TrackerRemoved:
      return Recovery::TrackerRemoved;
    case PutBack::KeptAsIs:
      break;
  }
  return Recovery::Dropped;  // saved again just now, without the tracker
}

}  // namespace project::notebook

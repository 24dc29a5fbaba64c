// A copy of the user's notebook kept beside it, hidden, for as long as the tracker is in it:
// a run that is killed outright (no chance to restore) leaves it for the next run to put back.
// The record (undo_record.h) is what shows a copy is tovrin's, never its name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/notebook/undo_record.h"

namespace project::notebook {

namespace fs = std::filesystem;

/// ".<name>.tovrin-undo" in the notebook's folder; where the folder, or the system's limit on
/// a whole path, takes no name that long, ".<start of the name>~<hash of the whole name>.tovrin-undo",
/// as long as they take (a folder deep enough takes not even the shortest).
fs::path undo_sidecar(const fs::path& notebook);

/// ".<name>.tovrin-undo" in the notebook's folder, however long: the name the previous release
/// gave every copy. It kept no record, so such a copy is known by this name alone.
fs::path former_undo_sidecar(const fs::path& notebook);

/// A copy kept: where it is, and its entry in the record when one was written.
struct KeptUndo {
  fs::path copy;
  std::optional<UndoEntry> entry;
};

/// Writes `undo` as the notebook's sidecar, private (0600) and atomic, and records it as
/// tovrin's with `project`, the folder the run holds (record_undo), before it takes its name.
/// Whatever stands at
/// undo_sidecar's place then is not tovrin's (a repair took tovrin's away) and stays: the copy
/// goes under a name of its own, known by its entry alone. Throws base::OsError, and then nothing
/// is kept, when the copy cannot be written or, under a name of its own, recorded.
KeptUndo keep_undo(const fs::path& notebook, const std::string& undo, const fs::path& project);

/// Removes the copy at `copy` while it holds exactly `kept`, the bytes it was written with
/// (a copy changed since is no longer tovrin's to remove), and `entry`. Never fails.
void drop_undo(const fs::path& copy, std::string_view kept, const std::optional<UndoEntry>& entry) noexcept;

enum class Recovery {
  None,            ///< no tracker cell, and no copy tovrin can show it made to take away
  Restored,        ///< the notebook was exactly as instrumented: the kept bytes are back
  TrackerRemoved,  ///< it was edited since: only the leftover tracker cells were taken out
  Dropped,         ///< it no longer holds a tracker: the old sidecar was removed
  Kept,            ///< it could not be read as a notebook: nothing was touched
  StrayRemoved,    ///< no sidecar, yet a tracker cell: only the tracker cells were taken out
};

/// Repairs what a killed run left: with a sidecar of `notebook` whose notebook still holds a
/// tracker cell, wherever it stands, puts the kept bytes back when nothing else changed since,
/// otherwise removes just the tracker cells (edits made since are kept); then drops the sidecar
/// while it holds the bytes written into it. The sidecar is the copy the record ties to this
/// very file (renamed since, perhaps), else the one at undo_sidecar's place when the record
/// shows it is tovrin's, and not of another notebook beside it that had this name (it stays for
/// that one), or it has the name the previous release gave its copies, which kept no
/// record: such a copy goes only once the notebook was exactly it with the tracker, and
/// otherwise stays, as it may be anyone's. Without a sidecar, tracker cells are
/// taken out all the same, so none is ever uploaded as the user's own. The cells go with the
/// rest kept byte for byte (see take_out_tracker). Throws base::OsError when the repair cannot
/// be written (the sidecar stays). Call it only while holding the project (ProjectLock):
/// another run's tracker is not a leftover.
Recovery recover_notebook(const fs::path& notebook);

}  // namespace project::notebook

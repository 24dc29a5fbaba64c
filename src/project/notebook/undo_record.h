// The record of the undo copies tovrin keeps beside notebooks while the tracker is in them
// (undo_sidecar.h): what proves a copy is tovrin's, whatever its name and whatever the project's
// description says now. One small file a copy in "undo-copies" in the configuration folder,
// which nothing else writes into: written once the copy's bytes are on disk and before it takes
// its name, removed once it is gone. It names the copy and the very file it is (device, inode
// and the marks of base::file::MadeId) with the size and hash of the bytes written into it, the
// notebook it keeps and, once the tracker is written there, that notebook as the file it is, so
// a notebook renamed since is still known, and the project folder the run held while it pushed,
// so that a repair waits for a run still pushing whatever describes the project now. A copy
// moved with a folder above it is still known as the file it is, and its entry is moved with it
// once it is found. A copy whose entry is lost is known only by the name the previous release
// gave it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"

namespace project::notebook {

namespace fs = std::filesystem;

/// One entry of the record.
struct UndoEntry {
  fs::path entry;  ///< the entry's own file
  fs::path copy;   ///< where the copy was written (absolute)
  base::file::MadeId copy_id;
  fs::path notebook;  ///< the notebook it keeps (absolute)
  std::optional<base::file::MadeId> notebook_id;  ///< that notebook once the tracker was written
  fs::path project;  ///< the folder the run held (absolute)
  std::string written;  ///< the size and hash of the bytes written into the copy
};

/// Records the undo copy written with `bytes` for `notebook`, of a run holding `project`
/// (project::notebook::ProjectLock): the file open as `fd`, about to take its name `copy`.
/// Written before the copy takes its name, so that no moment leaves the copy there unrecorded;
/// until it does, the entry is kept only while that file is still beside it under a temp
/// file's name. Nothing when no entry could be written (no configuration folder, a file system
/// that keeps no mark to tell the copy from a later file, a failed write): the copy is then
/// known by its name alone. Never throws.
std::optional<UndoEntry> record_undo(const fs::path& copy, int fd, std::string_view bytes, const fs::path& notebook,
                                     const fs::path& project) noexcept;

/// Whether `bytes`, read from the entry's copy, are the bytes written into it.
bool holds_written(const UndoEntry& entry, std::string_view bytes);

/// Adds to `entry` its notebook as the file it is now, just written with the tracker. Never throws.
void record_instrumented(UndoEntry& entry) noexcept;

/// Removes the entry. Never throws.
void forget_undo(const UndoEntry& entry) noexcept;

/// The entries whose copy is still the very file recorded, at its place, and those whose copy
/// left its place with the folder it was in (a folder above it renamed or moved), which may be
/// found elsewhere. An entry whose copy is gone from a folder still there, or stands replaced by
/// another file, proves nothing any more: it is removed, unless the copy is still being put in
/// place (its file beside its name as a temp file, see record_undo).
std::vector<UndoEntry> recorded_undos();

/// The entry of `undos` (as recorded_undos gave them) of the copy at `copy`, when that is the
/// very file recorded; else nothing.
std::optional<UndoEntry> undo_recorded_at(const fs::path& copy, const std::vector<UndoEntry>& undos);

/// The entry of `undos` whose notebook, as written with the tracker, is the file at `notebook` now,
/// wherever it was moved; else nothing. A copy that left its place is looked for beside the
/// notebook under the name it was written with, and its entry moved to where it is found.
std::optional<UndoEntry> undo_of_instrumented(const fs::path& notebook, const std::vector<UndoEntry>& undos);

/// Whether the entry's notebook, as written with the tracker, is another file beside
/// `notebook` now (renamed since, and another file put at its name): the copy is that one's.
bool keeps_another(const UndoEntry& entry, const fs::path& notebook);

/// The entry of `undos` (as recorded_undos gave them) whose copy left its place and is the
/// file at `file` (links not followed) under the name it was written with, with its copy at
/// `file` (and so written, where the record takes it); else nothing. A link of another name
/// to the copy is the user's.
std::optional<UndoEntry> undo_moved_to(const fs::path& file, const std::vector<UndoEntry>& undos);

}  // namespace project::notebook

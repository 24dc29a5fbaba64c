// The record of the files a dataset download put in its folder: what each was when it landed
// (its identity, size, modification and status change times), so that deleting the download can
// take those files and only while they are still the very ones it wrote. One small file a
// download, in "downloads" in the configuration folder, named after the download's key.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"
#include "base/folder_fd.h"

namespace state::downloads {

struct PlacedFile {
  std::string path;  ///< relative to the download's folder
  std::string id;    ///< base::file::made_id_text
  std::uintmax_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;  ///< no one can set it back: bytes written and re-timed still move it

  bool operator==(const PlacedFile&) const = default;
};

struct PlacedFiles {
  std::string folder;  ///< as the download's index entry names it
  std::vector<PlacedFile> files;
  /// The folders the download created, relative to its folder ("." for the folder itself, ".."
  /// for its parent and so on up); nothing for a record an older release wrote, which did not
  /// list them.
  std::optional<std::vector<std::string>> folders;
  /// The id (base::file::made_id_text) each of `folders` had as it was made, by its name: what
  /// proves a folder is the one made. A name without one (an older release's record) proves
  /// nothing above the download's folder.
  std::map<std::string, std::string> folder_ids;
  /// The id of the journal folded in: keep_placed_files drops it only while it is that very file.
  std::optional<base::file::MadeId> journal;
};

/// The name `folders` gives the folder `up` levels above the download's: "." for its own, then
/// "..", "../..", and so on.
std::string folder_level_name(std::size_t up);

/// The regular file at `path` (a link is not followed) as a record names it under `rel`;
/// nothing when there is none or its identity cannot be read.
std::optional<PlacedFile> placed_file(const std::filesystem::path& path, std::string rel);

/// Whether the entry at `path` is still the file `placed` describes: a regular file, the same
/// identity, size, modification and status change times.
bool still_placed(const std::filesystem::path& path, const PlacedFile& placed);

/// placed_file of the entry `name` in the folder open as `dir`, read through that descriptor.
std::optional<PlacedFile> placed_file_in(int dir, const std::string& name, std::string rel);

/// The regular file `seen` (read through its descriptor) as a record names it under `rel`.
PlacedFile placed_file_of(std::string rel, const base::file::SeenEntry& seen);

/// The lock on `key`'s record: one download or removal of its files at a time, held from the
/// read of the record (and journal) that proves its files to the write of the record, so a
/// second waits and then reads what the first wrote. Waits while another process holds it,
/// calling `waiting` (when given) once as the wait begins; Ctrl-C meanwhile throws the interrupt.
/// A disk with no room for the lock has none for a record either: none is taken there. Throws
/// base::OsError.
class RecordLock {
 public:
  explicit RecordLock(std::string_view key, const std::function<void()>& waiting = {});

 private:
  std::optional<base::file::LockFile> held_;
};

/// Keeps `record` as the files of the download `key`, and drops the journal `record` folded in
/// (while it is still that file), which `record` holds by now. Throws base::OsError.
void keep_placed_files(std::string_view key, const PlacedFiles& record);

/// The files kept for `key`, with what the journal of a download that did not finish (killed
/// as it moved its files in) says it put in place: a file it was about to move counts when the
/// very file, its size and modification time unchanged, stands at its place (read through the
/// folders on the way, no link followed). Nothing when there are none (or the record cannot be
/// read).
std::optional<PlacedFiles> placed_files(std::string_view key);

/// Forgets the files kept for `key`, and its journal: each only while it is the file read as
/// `key`'s; errors are ignored.
void forget_placed_files(std::string_view key) noexcept;

/// The running record of a download as it puts its files in place, a line each: a download
/// killed part-way leaves its files known as its own (placed_files reads the journal with the
/// record), and the next download of the same key folds it into the record. Lines wait in
/// memory until flush(), which writes them in one go: a file's "placing" line is flushed before
/// it moves, so what a kill cuts short is only what no move depends on. No fsync: a write
/// survives a kill. Writing is best effort: a journal that cannot be written costs only what it
/// would record.
class Journal {
 public:
  /// The journal of the download `key` into `folder` (as its index entry names it). An earlier
  /// download's journal of `key` is folded into its record first.
  Journal(std::string key, std::string folder);
  /// Flushes what waits.
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  /// A folder the download made, by its name relative to the folder, with its id.
  void folder(const std::string& name, const std::string& id) noexcept;
  /// A file about to be moved to its place, as it is before the move.
  void placing(const PlacedFile& file) noexcept;
  /// A file put in place, as it is there.
  void placed(const PlacedFile& file) noexcept;
  /// Writes the lines told since the last flush.
  void flush() noexcept;

 private:
  void add(const std::string& line) noexcept;
  /// Opens (and empties) the journal's file, its first line waiting; false when it cannot be.
  bool open() noexcept;

  std::string key_;
  std::string folder_;
  int fd_ = -1;  ///< opened at the first flush
  std::string waiting_;
};

}  // namespace state::downloads

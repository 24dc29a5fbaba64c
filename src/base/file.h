// Reading whole files and replacing them atomically.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"

namespace base::file {

/// The whole file's bytes. Throws base::OsError (with errno) when it cannot be read.
std::string read(const std::filesystem::path& path);
/// The bytes, or nothing when no entry exists at `path`; other failures throw base::OsError.
std::optional<std::string> read_if_exists(const std::filesystem::path& path);

/// What a small data file (state, credentials, a project's own files) may be.
struct SmallFile {
  /// Longer files are refused.
  std::size_t max_bytes = std::size_t{1} << 20;
  /// When false, a link at the path itself is refused rather than followed.
  bool follow_last_link = true;
};

/// The bytes of a small data file, or nothing when no entry exists at `path`. Opened without
/// blocking, so a FIFO or a device never holds the read; anything but a regular file of at most
/// `limits.max_bytes` is refused. Throws base::OsError.
std::optional<std::string> read_small_if_exists(const std::filesystem::path& path, const SmallFile& limits);
/// read_small_if_exists of `path` in the folder open as `dir` (AT_FDCWD: as given); the id of the
/// very file read, read through its descriptor, is put in `seen` (nothing when it cannot be read).
std::optional<std::string> read_small_if_exists_in(int dir, const std::filesystem::path& path, const SmallFile& limits,
                                                   std::optional<MadeId>* seen = nullptr);
/// read_small_if_exists for a file that must be there: a missing one throws base::OsError
/// (ENOENT) as read() does. For the files a user keeps in a project, which a cloned
/// repository may have made a link to a device or a FIFO.
std::string read_small(const std::filesystem::path& path, const SmallFile& limits);

/// How the file at a path stands against bytes that were written there.
enum class Holding { Same, Other, Gone, Unreadable };

/// The file at `path` told against `bytes` without keeping a copy of it: from its size alone
/// when that differs, else piece by piece. Opened without blocking (a FIFO or a device never
/// holds it); a link at `path` itself is followed only with `follow_last_link`. Gone when no
/// entry is there; Unreadable when it cannot be opened or read, or is no regular file.
Holding compare_file(const std::filesystem::path& path, std::string_view bytes, bool follow_last_link = true);

struct WriteOptions {
  /// Permission bits for a file that does not exist yet; nothing means 0666 less the umask.
  std::optional<mode_t> new_mode;
  /// Keep the permission bits of the file being replaced (following a link to read them).
  bool keep_mode = true;
  /// Create missing parent folders (with `dir_mode` for the ones created).
  bool make_parents = false;
  mode_t dir_mode = 0777;
  /// Asked once the new bytes are on disk, right before the rename: when it answers false the
  /// temp file goes and the target stays as it is.
  std::function<bool()> only_if;
  /// Given the temp file's open descriptor once the new bytes are on disk, before only_if and
  /// the rename: what must be known of the file before it takes its name is written down here.
  /// When it answers false the write is given up as for only_if.
  std::function<bool(int fd)> before_rename;
};

/// Replaces `path` with `bytes` atomically: an exclusive, randomly named temp file beside it
/// (base::file::Temp), write, permission bits, fsync, rename over the target (a link at
/// `path` is replaced, not followed), then an fsync of the folder. On any failure — Ctrl-C
/// included — the temp file is removed and the target is untouched. Returns false, having
/// replaced nothing, when `options.only_if` answered false. Throws base::OsError.
bool write_atomic(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {});

/// Writes all of `bytes` to `fd`, going on after a signal cut a write short; false when the
/// system refused some of it (a full disk, say).
bool write_whole(int fd, std::string_view bytes) noexcept;

/// What write_atomic_streamed hands its producer: each call writes the next piece.
using Sink = std::function<void(std::string_view piece)>;

/// write_atomic of bytes made piece by piece: `produce` is called once, with a sink that writes
/// each piece to the temp file (gathered into large writes), so the whole is never held in
/// memory. What `produce` throws gives the write up, as any failure does.
bool write_atomic_streamed(const std::filesystem::path& path, const std::function<void(const Sink&)>& produce,
                           const WriteOptions& options = {});

/// Creates `dir` and missing parents with `mode` for the created ones. Existing folders keep
/// their mode. Throws base::OsError.
void make_dirs(const std::filesystem::path& dir, mode_t mode = 0777);

/// The longest name, in bytes, a file in `dir` may have: what the file system holding `dir` (or,
/// when it is not there yet, its nearest existing parent) says; NAME_MAX when it cannot be asked.
std::size_t longest_name(const std::filesystem::path& dir);

/// make_dirs, except that a disk with no room for the folders is no failure: for a caller that
/// goes on and names each file that then finds no room.
void make_dirs_unless_full(const std::filesystem::path& dir);

/// The longest path, in bytes, the system takes for a file in `dir`, asked as longest_name asks
/// (PATH_MAX when it cannot be), without the null byte that ends it.
std::size_t longest_path(const std::filesystem::path& dir);

/// A random file name beside `target`: "<name>.<random>.tmp".
std::filesystem::path temp_name_beside(const std::filesystem::path& target);

/// Whether `name` has the form of temp_name_beside's names beside any file: for telling them
/// apart in a listing, never proof that one was made here.
bool is_temp_name(std::string_view name);

/// Removes, from `dir`, the temp files of Temp::file_beside (write_atomic's included) beside
/// one of `targets` that the record says this program made and no live process holds: left by
/// a write that was killed. A file that only looks like one stays. Reads the record, not the
/// folder; errors are ignored.
void remove_orphan_temps(const std::filesystem::path& dir, const std::vector<std::string>& targets);

/// The same for the recorded temp files beside any file, in `dir` or any folder below it: for a
/// download folder. Costs what the record holds, however large the folder.
void remove_orphan_temps_below(const std::filesystem::path& dir);

/// Moves `file` to the first of the names `aside(1)`, `aside(2)`, … beside it that nothing stands
/// at, never over what does, inside its folder as it was opened once (where the file system
/// cannot rename so, by a second name, the file keeping its own); returns where it went. Throws base::OsError "Cannot keep the damaged {file} as {name}".
/// With `replacement`, those bytes then take `file`'s name in that same held folder (a temp file
/// of Temp::file_in, synced, renamed over it): beside the copy kept, or nowhere. When they cannot
/// be written, or the path leads to another folder by then (where the caller's next write by
/// path would go), the file is moved back and base::OsError "Cannot write {file}" thrown.
std::filesystem::path move_to_free_name(const std::filesystem::path& file,
                                        const std::function<std::filesystem::path(int n)>& aside,
                                        std::optional<std::string_view> replacement = std::nullopt);

/// Removes a file or a whole tree when it exists; errors are ignored. For temp clean-up.
void remove_quietly(const std::filesystem::path& path) noexcept;

namespace detail {

/// Called with where move_to_free_name kept a file, right after (tests change the folder then).
/// Returns the hook it replaces.
std::function<void(const std::filesystem::path&)> set_kept_aside(std::function<void(const std::filesystem::path&)> hook);

}  // namespace detail

}  // namespace base::file

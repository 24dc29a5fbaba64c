// Reading whole files and replacing them atomically.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
/// read_small_if_exists for a file that must be there: a missing one throws base::OsError
/// (ENOENT) as read() does. For the files a user keeps in a project, which a cloned
/// repository may have made a link to a device or a FIFO.
std::string read_small(const std::filesystem::path& path, const SmallFile& limits);

struct WriteOptions {
  /// Permission bits for a file that does not exist yet; nothing means 0666 less the umask.
  std::optional<mode_t> new_mode;
  /// Keep the permission bits of the file being replaced (following a link to read them).
  bool keep_mode = true;
  /// Create missing parent folders (with `dir_mode` for the ones created).
  bool make_parents = false;
  mode_t dir_mode = 0777;
};

/// Replaces `path` with `bytes` atomically: an exclusive, randomly named temp file beside it,
/// write, fsync, permission bits, rename over the target (a link at `path` is replaced, not
/// followed), then an fsync of the folder. On any failure — Ctrl-C included — the temp file is
/// removed and the target is untouched. Throws base::OsError.
void write_atomic(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options = {});

/// Creates `dir` and missing parents with `mode` for the created ones. Existing folders keep
/// their mode. Throws base::OsError.
void make_dirs(const std::filesystem::path& dir, mode_t mode = 0777);

/// A random file name beside `target`: "<name>.<random>.tmp".
std::filesystem::path temp_name_beside(const std::filesystem::path& target);

/// How old a temp file of write_atomic must be before a later run removes it as left by a
/// killed write rather than one still running.
inline constexpr std::chrono::seconds STALE_TEMP_AGE{3600};

/// Removes, from `dir`, the temp files that write_atomic leaves beside one of `targets` when
/// the process is killed mid-write, once they are older than `min_age`. Regular files only;
/// errors are ignored.
void remove_stale_temps(const std::filesystem::path& dir, const std::vector<std::string>& targets,
                        std::chrono::seconds min_age);

/// Removes a file or a whole tree when it exists; errors are ignored. For temp clean-up.
void remove_quietly(const std::filesystem::path& path) noexcept;

}  // namespace base::file

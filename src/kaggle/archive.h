// Zip archives: safe extraction of an archive that came from outside, and writing one from
// local files. Both open libarchive on first use.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/folder_fd.h"

namespace kaggle::archive {

namespace fs = std::filesystem;

/// An archive that cannot be read (damaged, truncated, not a zip) or written.
class ArchiveError : public base::Error {
 public:
  using base::Error::Error;
  std::string kind() const override { return "BadZipFile"; }
};

/// An entry that extraction left out, and why ("it would leave the folder", …).
struct RefusedEntry {
  std::string name;
  std::string reason;
};

/// Folders an extracted entry may name on its way: any deeper is refused before anything of it
/// is made, so that every walk over what was extracted holds at most this many folders open,
/// well within the usual 1024 descriptors a process may hold.
constexpr std::size_t DEEPEST = 256;

/// A file or folder extraction made, as read through the descriptor that made it, before any
/// of its bytes were written.
struct Made {
  fs::path path;
  bool folder = false;
  std::optional<base::file::MadeId> id;  ///< nothing when it could not be read
};

/// A file extraction wrote whole, as read through the descriptor that wrote it once its last
/// byte was in.
struct Written {
  std::string name;  ///< below the destination, its parts joined with '/'
  std::optional<base::file::SeenEntry> seen;  ///< nothing when it could not be read
};

struct Extracted {
  std::deque<Written> files;          ///< regular files written, in archive order
  std::vector<RefusedEntry> refused;  ///< entries left out
};

/// Tells each file or folder as soon as it is made: before its bytes, and also when the entry
/// is then refused (so that the caller can record it as its own at once).
using MadeWatch = std::function<void(const Made&)>;

/// Extracts the zip at `zip` into the folder `dest` (created when missing). Only regular files and
/// folders are written, each inside `dest`: entries with absolute names or ".." parts, links
/// (symbolic or hard), devices and other special entries, and names no path here could name (longer
/// than PATH_MAX, a part longer than NAME_MAX, more than DEEPEST folders deep) are refused and
/// listed. Every folder is entered by its descriptor, opened once below `dest` and held while its
/// files go in, never through a link; an entry whose folder something else stands in the way of is
/// refused. A later entry of a name replaces the file an earlier one wrote; any other file already
/// there is in its way. Throws ArchiveError for an unreadable archive, base::OsError (with the
/// system's errno) for a write the system refused, a full disk or too many open files included,
/// base::Abort (an interrupt) on Ctrl-C (files already written stay), base::LibraryMissing.
Extracted extract_zip(const fs::path& zip, const fs::path& dest, const MadeWatch& made = {});
/// The same into the folder held as `dest` (which `dest_path` names): made and written there,
/// wherever its path leads by then.
Extracted extract_zip(const fs::path& zip, const base::file::FolderFd& dest, const fs::path& dest_path,
                      const MadeWatch& made = {});

/// Writes a zip archive entry by entry. The archive is complete only after close().
class ZipWriter {
 public:
  /// Creates (or replaces) the archive file `target`. Throws ArchiveError.
  explicit ZipWriter(const fs::path& target);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  /// Adds the regular file `source` under `name` ("sub/x.csv"), streamed in blocks. The file is
  /// opened without following a link at its place. Throws base::OsError or ArchiveError.
  void add_file(const std::string& name, const fs::path& source);
  /// Adds `bytes` as a regular file under `name`.
  void add_bytes(const std::string& name, std::string_view bytes);
  /// Adds an empty folder entry ("sub/").
  void add_directory(const std::string& name);
  /// Finishes the archive. Throws ArchiveError when it cannot be completed. Any step throws
  /// base::OsError when the archive's file finds no room (a full disk, the system's size limit).
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  fs::path target_;
};

}  // namespace kaggle::archive

// Reading and writing the small JSON state files of the per-user folders.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "base/file.h"
#include "base/json.h"

namespace state::state_file {

namespace fs = std::filesystem;

/// Folders this layer creates (the configuration directory and its missing parents) are
/// private to the user, as the XDG convention asks.
inline constexpr mode_t DIR_MODE = 0700;

/// The longest state file read; a longer one reads as damaged.
inline constexpr std::size_t MAX_BYTES = std::size_t{8} << 20;

/// The parsed document, or nothing when no file exists, it cannot be read (a file-system
/// error; a FIFO, a device, a folder, a file longer than MAX_BYTES, or with
/// `follow_last_link` false a link at `file`) or its text is not JSON (a byte-order mark
/// included, or nested too deeply). Bytes that are not UTF-8 throw base::UnicodeDecodeError:
/// that is no damage a default may paper over.
std::optional<base::Json> read(const fs::path& file, bool follow_last_link = true);

/// Writes `doc` in the state-file form (indent 2, ASCII, no final line end) through an
/// atomic replacement; the folder is created first when `options.make_parents` is set.
void write(const fs::path& file, const base::Json& doc, base::file::WriteOptions options);

/// The options for a state file in the configuration directory: parents created private,
/// the file's permission bits kept.
base::file::WriteOptions in_config_dir();

/// True when any entry (a dangling link too) exists at `p`; false when `p` or a parent is
/// missing or not a folder. Other failures of the test throw base::OsError.
bool exists(const fs::path& p);

}  // namespace state::state_file

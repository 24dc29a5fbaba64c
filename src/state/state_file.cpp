#include "state/state_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/error.h"

namespace state::state_file {

std::optional<base::Json> read(const fs::path& file, bool follow_last_link) {
  std::optional<std::string> bytes;
  try {
    bytes = base::file::read_small_if_exists(file, {.max_bytes = MAX_BYTES, .follow_last_link = follow_last_link});
  } catch (const base::OsError&) {
    return std::nullopt;
  }
  if (!bytes) return std::nullopt;
  try {
    return base::json::parse(*bytes);
  } catch (const base::JsonDecodeError&) {
    return std::nullopt;
  }
}

void write(const fs::path& file, const base::Json& doc, base::file::WriteOptions options) {
  // The text is complete before anything touches the disk.
  std::string text = base::json::pretty(doc);
  base::file::write_atomic(file, text, options);
}

base::file::WriteOptions in_config_dir() { return {.keep_mode = true, .make_parents = true, .dir_mode = DIR_MODE}; }

bool exists(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return false;
  base::throw_os_error("Cannot examine " + p.string(), errno);
}

}  // namespace state::state_file

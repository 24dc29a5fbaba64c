// One-time, best-effort, silent import of the former release's per-user profile into the
// current configuration directory. A marker file makes it run once.
#pragma once

#include <array>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/json.h"

namespace state::migrate {

namespace fs = std::filesystem;

/// The profile files imported, in this order; each keeps its name.
inline constexpr std::array<std::string_view, 4> MIGRATED_FILES = {"config.json", "session.json", "datasets.json",
                                                                "local_uploads.json"};
/// The marker in the current configuration directory; only its existence is ever tested.
inline constexpr std::string_view MARKER_NAME = ".migrated";
/// config.json keys pinned to folders of the legacy data directory, in this order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> PINNED_DIRS = {
    {{"output_dir", "outputs"}, {"datasets_dir", "datasets"}, {"notebooks_dir", "notebooks"}}};

/// A former release's configuration directory and data directory (which need not exist).
struct LegacyProfile {
  fs::path config;
  fs::path data;
};

/// What one run did.
struct MigrationReport {
  std::string status;                ///< "already", "no-legacy" or "migrated"
  std::vector<std::string> copied;   ///< names written, in MIGRATED_FILES order
  std::vector<std::string> skipped;  ///< "<name>: already present" or "<name>: <error type>"
  std::optional<bool> pinned;        ///< "migrated" only: whether a config.json was synthesised
  std::optional<std::string> source; ///< "migrated" only: the legacy configuration directory

  /// The ordered map form: status, copied, skipped, then pinned and source when present.
  base::Json to_json() const;
};

/// Imports the legacy profile unless the marker exists. Never overwrites a file, never touches
/// the legacy folders, prints nothing. The marker is written only when no file failed to be
/// written, so a passing disk error is retried at the next start; a file already present or a
/// damaged legacy file (not JSON, or longer than state_file::MAX_BYTES) still counts as done.
/// Errors outside those per-file steps are thrown.
MigrationReport run_once(const base::Clock& clock = base::system_clock());

/// The first candidate profile whose configuration directory exists, or nothing.
std::optional<LegacyProfile> find_legacy_profile();

namespace detail {

/// Candidate profiles, newest first; a configuration directory without a data directory at
/// its position is paired with itself.
std::vector<LegacyProfile> legacy_pairs();

/// Writes `payload` to `dest` atomically through an exclusive, randomly named temp file beside
/// it, creating the parent folders (private); `mode` gives the new file's permission bits
/// (the process default when absent). Throws base::OsError after cleaning up.
void write_json_atomic(const fs::path& dest, std::string_view payload, std::optional<mode_t> mode = std::nullopt);

}  // namespace detail

}  // namespace state::migrate

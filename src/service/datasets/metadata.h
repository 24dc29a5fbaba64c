// Kaggle's dataset description file, dataset-metadata.json, placed in a folder only for the
// length of an upload, and the user's own file of that name kept safe meanwhile.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_lock.h"
#include "base/project_files.h"

namespace service::datasets {

inline constexpr std::string_view DATASET_METADATA_FILE = "dataset-metadata.json";

/// The longest record of a placement that is read back. A record holds the user's file (at most
/// base::PROJECT_DOCUMENT_MAX_BYTES, or it is refused before any record is made) and the
/// generated text (no longer than that either) as JSON strings, where a byte may take six
/// ("\u001f"); the rest (the folder's path, the kind, the mode) fits in the last 64 KiB. So the
/// record of any file that was placed over always reads back.
inline constexpr std::size_t BACKUP_RECORD_MAX_BYTES = 2 * 6 * base::PROJECT_DOCUMENT_MAX_BYTES + (std::size_t{64} << 10);

/// The scratch folder a link is made in before it is renamed into the file's place, so that a
/// kill between the two leaves something recorded for the next upload of the folder to sweep.
inline constexpr std::string_view PUT_BACK_SCRATCH_PREFIX = ".tovrin-put-back-";

/// The generated description: {"title", "id", "licenses": [{"name": "other"}]}, indent 2,
/// non-ASCII as \u escapes, no line end after the final brace.
std::string dataset_metadata_text(std::string_view title, std::string_view ref);

/// What was at the file's place before an upload (defined where it is used).
struct HeldMetadata;

/// Puts a generated dataset-metadata.json into `folder` and, however the scope ends (a failure,
/// Ctrl-C), puts back exactly what was there before: the user's own file byte for byte with its
/// permission bits, the user's link, or nothing. A file the user saved there meanwhile is kept
/// instead (with a warning), and the earlier one is dropped.
///
/// While the generated file is in place, a record of what was there before (the user's file,
/// or that there was none) and of the generated text is kept outside the folder, in the
/// configuration directory, locked while the placement lives. So a crash or a kill loses
/// nothing: the next placement in the same folder finds the record with its lock free and puts
/// the folder back first — unless the file there is no longer the generated one (the user wrote
/// one since), which is never touched; the record is then kept aside under a name of its own.
/// A generated file found in a folder it was moved or copied to is known by its bytes and never
/// taken for the user's.
class MetadataPlacement {
 public:
  /// Waits while another upload of the same folder holds it, puts back what an upload that did
  /// not finish left, reads what is at the file's place (the user's file must be UTF-8 text of
  /// at most base::PROJECT_DOCUMENT_MAX_BYTES), keeps the record outside the folder, then writes
  /// `text` (no longer than that either) atomically. Throws — with the folder unchanged — when
  /// the user's file cannot be read or kept, a record left by an earlier upload cannot be read,
  /// or the new file cannot be written.
  MetadataPlacement(const std::filesystem::path& folder, std::string_view text);
  /// Restores unless restore() already ran; never throws (a failed restore leaves the kept copy).
  ~MetadataPlacement();
  MetadataPlacement(const MetadataPlacement&) = delete;
  MetadataPlacement& operator=(const MetadataPlacement&) = delete;

  /// Puts the folder back as it was, or keeps a file saved there since the placement, and drops
  /// the kept copy. Runs once. Throws base::OsError naming the kept copy when the user's file
  /// cannot be written back.
  void restore();

  /// Where a folder's kept copy lives (for tests and messages).
  static std::filesystem::path backup_path(const std::filesystem::path& folder);

 private:
  std::filesystem::path file_;
  std::filesystem::path backup_;
  base::file::LockFile lock_;
  std::string placed_;  ///< the generated text, to tell it from a save made meanwhile
  std::unique_ptr<HeldMetadata> held_;
  bool restored_ = false;
};

namespace detail {

/// What a placement in `folder` that never finished left, put back as the next placement does
/// it; nothing happens while the upload that placed it is still running. Returns whether a
/// leftover was dealt with.
bool restore_abandoned_placement(const std::filesystem::path& folder);

/// Called between the making of a link and its rename into place when a placement puts the
/// user's link back (tests hold or kill the process there). Returns the hook it replaces.
std::function<void()> set_before_link_rename(std::function<void()> hook);

}  // namespace detail

}  // namespace service::datasets

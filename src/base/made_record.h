// The record of what this program made and has not finished with: the temp files of its writes
// and downloads, its scratch folders. Each made thing has one entry in the record's own folder
// ("unfinished" in the configuration folder, which nothing else writes into, there only while
// it holds an entry), a symbolic link named "<device>-<inode>-<birth>-<generation>-<random>"
// (base::file::MadeId) whose target is the thing's absolute path. base::file::Temp
// (base/temp.h) writes the entry once the thing is made and locked (base/file_lock.h) and
// removes it once the thing is renamed into place or removed, its lock still held, so the folder
// holds no entry when nothing is under way. The record is the proof every sweep needs: a
// leftover goes only when an entry says this program made it, the thing at its path is still
// the very one made, and it is unlocked. A name never proves anything, so a user's file that
// looks like one of ours stays, and a sweep reads the record rather than the folder it sweeps.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_lock.h"

namespace base::file {

/// The folder the record's folder is kept in (the program's configuration folder), asked afresh
/// on each use: the environment may change. An empty path, or a failure, means there is none.
using RecordLocator = std::function<std::filesystem::path()>;

/// Sets where the record lives and returns the locator it replaces; the program sets it once at
/// start-up. Without one things are still made, unrecorded, and sweeps remove nothing.
RecordLocator set_record_locator(RecordLocator locator);

/// The record's folder, made when missing; nothing when there is none or it cannot be made.
/// Asked before a thing is made, so that recording it once it is made and locked is one quick
/// step, and a kill between the two is as unlikely as can be.
std::optional<std::filesystem::path> record_folder() noexcept;

/// Records `path`, just made and locked through `fd`, a file or a folder, in `folder` (from
/// record_folder). Returns the entry, to give to forget_made; empty when there is no record,
/// when the file system keeps no mark to tell the thing from a later one (MadeId::marked), or
/// when the entry could not be written (the thing then stays unrecorded, and a kill leaves it
/// for good rather than for a sweep). No fsync: an entry lost to a crash of the machine only
/// leaves a leftover behind.
std::filesystem::path record_made(const std::optional<std::filesystem::path>& folder,
                                  const std::filesystem::path& path, int fd) noexcept;

/// Records `path`, which the live maker of a recorded folder has just put inside it (a file, a
/// folder or a link), as made there: the proof a sweep of that folder needs, once its maker is
/// gone, to take the thing. Such an entry holds no lock of its own (the folder's lock says
/// whether the maker lives), and only the sweep of its folder acts on it; an entry is the
/// device and inode with the marks of base::file::MadeId::at, and the suffix "-in". Returns the
/// entry, to give to forget_made; empty when there is no record or the thing has no mark.
std::filesystem::path record_content(const std::optional<std::filesystem::path>& folder,
                                     const std::filesystem::path& path) noexcept;

/// record_content of the entry `id`, which stands at `path` or is about to be moved there (a thing
/// the maker put elsewhere earlier and takes back into its folder): recorded before the move, so
/// that a kill right after it leaves nothing a sweep cannot account for. With `bytes`, a sweep
/// takes it only while it still holds them: a file written in place since is someone's.
std::filesystem::path record_content(const std::optional<std::filesystem::path>& folder,
                                     const std::filesystem::path& path, const MadeId& id,
                                     const std::optional<FileBytes>& bytes = std::nullopt) noexcept;

/// Removes an entry of record_made or record_content (nothing for an empty one): its thing is
/// renamed into place or removed, and its lock is still held.
void forget_made(const std::filesystem::path& entry) noexcept;

/// What the live maker of a recorded folder puts inside it, or takes back into it from elsewhere,
/// recorded as record_content records it, for a sweep of that folder: one file beside the
/// folder's entry (its name and ".in"), a line a thing, no lock of its own. What is told waits
/// until flush(), which writes it in one go; so a maker tells a batch, flushes, and only then
/// moves the batch in. A write survives a kill; no fsync: a crash of the machine only leaves a
/// leftover behind. A thing without a mark (MadeId::marked) is not recorded.
class ContentRecord {
 public:
  ContentRecord() = default;
  /// The record of the folder recorded as `folder_entry` (record_made); empty: none is kept.
  explicit ContentRecord(std::filesystem::path folder_entry);
  ~ContentRecord();
  ContentRecord(ContentRecord&& other) noexcept;
  ContentRecord& operator=(ContentRecord&& other) noexcept;
  ContentRecord(const ContentRecord&) = delete;
  ContentRecord& operator=(const ContentRecord&) = delete;

  /// Tells the thing `id`, made in the folder or about to be moved in; with `bytes`, a sweep
  /// takes it only while it still holds them. False when it is not to be recorded (no record
  /// is kept, or the id has no mark).
  bool add(const MadeId& id, const std::optional<FileBytes>& bytes = std::nullopt) noexcept;
  /// Writes what was told since the last flush; false when some of it could not be written.
  bool flush() noexcept;
  /// What the file holds, line by line: each thing told and written, with its bytes where told.
  std::vector<std::pair<MadeId, std::optional<FileBytes>>> told() const;
  /// Removes the file (the folder is gone, or stays unrecorded), and the record's folder once empty.
  void forget() noexcept;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::string waiting_;
};

/// What a sweep may take: a recorded thing's path and whether it is a folder.
using SweepScope = std::function<bool(const std::filesystem::path& made, bool folder)>;

/// Removes each recorded thing `in_scope` accepts that is still the entry that was made and
/// whose lock no live process holds (remove_if_orphaned), and its entry. A folder goes only with
/// what the record shows was made in it (record_content, or a recorded thing of its own whose
/// lock is free): anything else in it is someone's, so it stays with the folder (Orphan::Kept),
/// and so does the folder's entry. Entries whose thing is gone, or whose path holds another
/// entry now, are dropped, and so are an earlier version's, which prove nothing. Costs what the
/// record holds; errors are ignored.
void sweep_made(const SweepScope& in_scope);

/// What a sweep found of one recorded thing in its scope: remove_if_orphaned's answer.
using SweepOutcome = std::function<void(const std::filesystem::path& made, Orphan found)>;

/// sweep_made, telling `told` what became of each thing `in_scope` accepted: so a caller learns
/// which of them stay because a live process still holds them.
void sweep_made(const SweepScope& in_scope, const SweepOutcome& told);

/// "<device>-<inode>-<birth>-<generation>" of `id`, the numbers in hex, a mark the file system
/// keeps none of left empty: how the record writes an id.
std::string made_id_text(const MadeId& id);

/// The id made_id_text wrote; nothing for any other text.
std::optional<MadeId> made_id_from_text(std::string_view text);

/// The folder at `dir` (links followed), or nothing when there is none.
std::optional<EntryId> folder_id(const std::filesystem::path& dir);

/// Whether the folder holding `path` is the folder `dir`, or with `any_depth` whether one of the
/// folders above it is.
bool lies_in(const std::filesystem::path& path, EntryId dir, bool any_depth);

}  // namespace base::file

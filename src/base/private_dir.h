// A private scratch folder for intermediate files (archives being built or downloaded).
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_lock.h"
#include "base/folder_fd.h"
#include "base/made_record.h"
#include "base/temp.h"

namespace base::file {

/// A folder only its owner can enter (0700), made with a fresh random name. While it lives its
/// lock is held and it is in the record of what this program made, so remove_orphan_dirs takes
/// it only once its owner died, and then only with what own(), own_as() and expect() recorded in
/// it (a ContentRecord beside its entry). When the object goes away (close(), or the destructor:
/// Ctrl-C and failures included) it takes what they say it put there, each only while it is
/// still that very entry, and then itself once empty, while its name still leads to the folder
/// made (base::file::Temp::folder_in): in the folder held as it was made in, when made so.
/// Anything else found in it stays, and the folder with it.
class PrivateDir {
 public:
  /// Creates "<parent>/<prefix>XXXXXX". Throws base::OsError.
  PrivateDir(const std::filesystem::path& parent, const std::string& prefix);
  /// The same under the system's temporary folder (TMPDIR, else /tmp).
  explicit PrivateDir(const std::string& prefix);
  /// The same in the folder held as `parent` (at `parent_path`): made there, and taken from
  /// there as it goes, wherever that folder's path leads by then.
  PrivateDir(const FolderFd& parent, const std::filesystem::path& parent_path, const std::string& prefix);
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const std::filesystem::path& path() const { return temp_.path(); }
  /// The folder's descriptor while it lives (-1 once closed).
  int fd() const { return temp_.fd(); }

  /// Records `inside`, just made in the folder (a file, a folder or a link), and each folder on
  /// its way there not recorded yet, as made here: a sweep after a kill takes it, and so does
  /// close(); whatever else is found in the folder stays. Call it right after the making; never
  /// fails (unrecorded, the thing would keep the folder).
  void own(const std::filesystem::path& inside) noexcept;
  /// Records the thing `id` just made in the folder, read through the descriptor that made it
  /// (the folders on its way recorded as they were made): written at once. One that `stays` (a
  /// folder, say) is kept in mind too, so that close() proves it without reading the record
  /// back; one that leaves the folder before it closes (a file moved out) need not be.
  void own(const MadeId& id, bool stays = true) noexcept;
  /// Records that the entry `id`, something of this program's found elsewhere, stands at
  /// `inside` or is about to be moved there: called before the move, so that a kill right after
  /// it leaves nothing a sweep cannot take. With `bytes`, it is taken only while it still holds
  /// them (a file written in place since is someone's).
  void own_as(const std::filesystem::path& inside, const MadeId& id,
              const std::optional<FileBytes>& bytes = std::nullopt) noexcept;
  /// own_as without the writing: what is expected is written by the next flush(), which must
  /// come before the move. For a batch of moves, one write.
  void expect(const MadeId& id, const std::optional<FileBytes>& bytes) noexcept;
  void flush() noexcept;

  /// Takes what was recorded as made here, then the folder once empty: the paths of what stays
  /// (anything else found in it, the folders on its way kept with it), sorted; the folder stays
  /// then too, recorded, for a sweep to keep as it is. Once: afterwards it answers nothing.
  std::vector<std::filesystem::path> close() noexcept;

 private:
  using Told = std::deque<std::pair<MadeId, std::optional<FileBytes>>>;

  explicit PrivateDir(Temp temp);
  /// Records `id` as made here: in the content record at the next flush, else in mind; in mind
  /// anyway when it `stays`.
  void remember(const MadeId& id, const std::optional<FileBytes>& bytes, bool stays) noexcept;

  Temp temp_;
  ContentRecord content_;
  std::set<std::filesystem::path> owned_;  ///< what own() by path recorded, folders on the way included
  /// What was recorded as made here and the content record does not hold (not written, or
  /// none kept): what the folder's own record proves is read back from it when needed.
  Told kept_;
  Told waiting_;  ///< told since the last flush
  bool closed_ = false;
};

/// Whether `name` is "<prefix>XXXXXX", the form of PrivateDir's folders: for telling them apart
/// in a listing, never proof that one was made here.
bool is_private_dir_name(std::string_view name, std::string_view prefix);

/// Removes from `parent` the folders PrivateDir made there with `prefix` that the record says
/// this program made and no live process holds — left by a process that was killed — with
/// everything in them. A folder that only looks like one stays. Only folders of this user;
/// links are not followed; errors are ignored.
void remove_orphan_dirs(const std::filesystem::path& parent, std::string_view prefix);
/// The same in the system's temporary folder.
void remove_orphan_dirs(std::string_view prefix);

}  // namespace base::file

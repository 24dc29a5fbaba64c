// A temp file or a scratch folder, owned by one object from its making to its end, so that the
// steps around it are ordered here once and no caller orders them again.
//
// The steps, always in this order:
//   1. made      created exclusively under a fresh random name, a link at the name never
//                followed: a file beside its target ("<name>.<random>.tmp", temp_name_beside
//                in base/file.h) or a folder "<parent>/<prefix>XXXXXX" only its owner enters;
//   2. locked    an exclusive flock on its open descriptor (base/file_lock.h), held until the
//                end: a sweep tells from it that its maker is alive;
//   3. recorded  an entry in the record of what this program made (base/made_record.h),
//                written only once locked, so no sweep takes it from its living maker;
//   then, its lock still held, one of:
//   4. committed (commit) its bytes synced, `only_if` asked, renamed over the target, its entry
//                forgotten, its descriptor closed, the target's folder synced;
//   4. given up  (the destructor, whenever it was not committed: failures and Ctrl-C included)
//                removed only while its name still leads to the very thing made (one put at
//                that name since is someone else's), a folder only once empty (what is in it
//                is its maker's to take first: base::file::PrivateDir), its entry forgotten
//                (kept for a folder that stays), its descriptor closed.
// The entry goes before the lock, so a sweep never finds it unlocked while its thing is ours.
//
// Usage:
//   base::file::Temp temp = base::file::Temp::file_beside(target, 0600);
//   ... write through temp.fd() ...
//   temp.commit(target);  // or let it go: it is given up
//
//   base::file::Temp scratch = base::file::Temp::folder_in(parent, "tovrin-upload-");
//   ... work in scratch.path() ...  // given up, once emptied, when it goes
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/folder_fd.h"

namespace base::file {

/// The random part of a scratch folder's name, as mkdtemp draws it: six of these characters.
inline constexpr std::string_view FOLDER_NAME_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::size_t FOLDER_NAME_RANDOM_LENGTH = 6;

class Temp {
 public:
  /// A file beside `target`, made with `mode` less the umask. Throws base::OsError naming
  /// `target` ("Cannot write …").
  static Temp file_beside(const std::filesystem::path& target, mode_t mode);
  /// The same, made in the folder held as `folder` (which `target` names by its path): its
  /// making, its commit and its removal happen in that very folder, wherever its path leads.
  static Temp file_in(const FolderFd& folder, const std::filesystem::path& target, mode_t mode);
  /// A folder "<parent>/<prefix>XXXXXX", 0700. Throws base::OsError naming `parent`.
  static Temp folder_in(const std::filesystem::path& parent, const std::string& prefix);
  /// The same in the folder held as `folder` (which `parent` names by its path): made, and
  /// given up, in that very folder, wherever its path leads by then.
  static Temp folder_in(const FolderFd& folder, const std::filesystem::path& parent, const std::string& prefix);

  Temp(Temp&& other) noexcept;
  Temp& operator=(Temp&& other) noexcept;
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  ~Temp();

  /// Where it was made (its temp name, also once committed).
  const std::filesystem::path& path() const { return path_; }
  /// Its open descriptor; -1 once it is committed or given up.
  int fd() const { return fd_; }
  /// Its entry in the record of what this program made; empty when unrecorded.
  const std::filesystem::path& entry() const { return entry_; }

  /// Step 4, committed: returns true once it stands at `target`. When `only_if` answers false
  /// (asked with the bytes on disk, right before the rename) it is given up instead, and the
  /// target stays as it is: returns false. Throws base::OsError naming `target`; it is then
  /// given up when it goes.
  /// `flags` go to the rename of a temp made in a held folder (RENAME_NOREPLACE: onto a free
  /// name only).
  bool commit(const std::filesystem::path& target, const std::function<bool()>& only_if = {}, unsigned flags = 0);

 private:
  /// What step 1 makes: the path and its open descriptor, -1 when the name was taken.
  using Made = std::pair<std::filesystem::path, int>;
  /// Steps 1 to 3, `make_one` making; throws base::OsError with `failed` when no name is free.
  static Temp make_lock_record(const std::function<Made()>& make_one, const std::string& failed);
  Temp(std::filesystem::path path, int fd, std::filesystem::path entry);
  /// The folder descriptor its names are taken in, and the name of `path` there.
  int at() const;
  std::string at_name(const std::filesystem::path& path) const;
  void give_up() noexcept;
  /// Closes it, its record entry (when it still holds one) forgotten.
  void end() noexcept;

  std::filesystem::path path_;
  int fd_ = -1;
  std::filesystem::path entry_;  ///< in the record; empty when unrecorded
  std::optional<FolderFd> folder_;  ///< the folder it was made in, for file_in
};

/// Makes the names in the folder `dir` durable (an fsync of the folder), as a commit does after
/// its rename: for a rename made without a Temp. Errors are ignored.
void sync_folder(const std::filesystem::path& dir) noexcept;

namespace detail {

/// Called with each folder sync_folder syncs, right after (tests look at what was made durable).
/// Returns the hook it replaces.
std::function<void(const std::filesystem::path&)> set_folder_synced(std::function<void(const std::filesystem::path&)> hook);

}  // namespace detail

}  // namespace base::file

#include "state/download_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/folder_fd.h"
#include "base/made_record.h"
#include "base/path.h"
#include "base/text.h"
#include "state/download_record.h"
#include "state/identity.h"

namespace state::downloads {

namespace fs = std::filesystem;

namespace {

// A record or journal is read no further than this: a longer one proves nothing. Far above
// what a download of any dataset writes (some 200 bytes a file), yet a huge file is not read.
constexpr std::size_t RECORD_MAX_BYTES = std::size_t{1} << 30;

fs::path records_dir() { return identity::config_dir() / "downloads"; }

std::string record_name(std::string_view key) { return base::text::fnv1a_hex(key) + ".json"; }

std::string journal_name(std::string_view key) { return base::text::fnv1a_hex(key) + ".journal"; }

/// What a journal holds back before it writes, at most.
constexpr std::size_t WAITING_MAX_BYTES = 256 * 1024;

std::string lock_name(std::string_view key) { return base::text::fnv1a_hex(key) + ".lock"; }

/// The folder the records are kept in, made private where it is missing.
fs::path made_records_dir() {
  base::file::make_dirs(records_dir(), 0700);
  return records_dir();
}

/// The folder the records are kept in, held: what is read and deleted there is the very file.
std::optional<base::file::FolderFd> records_folder() { return base::file::FolderFd::open_followed(records_dir()); }

bool by_path(const PlacedFile& a, const PlacedFile& b) { return a.path < b.path; }

/// A record's or journal's file, open to be read as it streams in.
struct Kept {
  int fd = -1;
  ~Kept() {
    if (fd >= 0) ::close(fd);
  }
};

/// Opens the file `name` of `folder` into `kept` as it is (never through a link): false when it
/// is not there, is no regular file, or is longer than a record may be. `seen` gets its id, read
/// through the descriptor.
bool open_kept(const base::file::FolderFd& folder, const std::string& name, Kept& kept,
               std::optional<base::file::MadeId>& seen) {
  kept.fd = ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (kept.fd < 0) return false;
  struct stat st {};
  if (::fstat(kept.fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > RECORD_MAX_BYTES) {
    return false;
  }
  seen = base::file::MadeId::of(kept.fd);
  return true;
}

/// Deletes `name` of `folder` while it is still the file `seen` was read of: its device and inode,
/// and each mark both ids have (a later file may be given the same inode); else it is left.
void remove_if_still(const base::file::FolderFd& folder, const std::string& name,
                     const std::optional<base::file::MadeId>& seen) {
  const auto now = folder.made_id(name);
  if (seen && now && now->entry == seen->entry && (!seen->marked() || seen->proves(*now))) folder.remove(name, false);
}

/// The record kept for `key` alone in `folder`; nothing when there is none or it cannot be read.
/// `seen` gets the id of the file read.
std::optional<PlacedFiles> read_record(const base::file::FolderFd& folder, std::string_view key,
                                       std::optional<base::file::MadeId>& seen) {
  Kept kept;
  if (!open_kept(folder, record_name(key), kept, seen)) return std::nullopt;
  return detail::read_record(kept.fd, key, RECORD_MAX_BYTES);
}

/// What a journal holds: the files placed, those about to be, and the folders made.
struct Journaled {
  std::string folder;
  /// In the journal's order until read whole, then by path, each path once (its last line).
  std::deque<PlacedFile> placed;
  std::map<std::string, PlacedFile> placing;  ///< not placed since
  std::vector<std::pair<std::string, std::string>> folders;  ///< name, id
  std::optional<base::file::MadeId> seen;  ///< the journal file read
};

/// Hands each line of the file open as `fd` to `line` as it streams in, no further than a
/// record may be; a last line a kill cut short, without its line end, is passed over.
template <typename Line>
void each_line(int fd, Line line) {
  std::string held;
  std::vector<char> buffer(64 * 1024);
  std::size_t read_so_far = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    read_so_far += static_cast<std::size_t>(n);
    if (read_so_far > RECORD_MAX_BYTES) return;
    std::string_view got(buffer.data(), static_cast<std::size_t>(n));
    for (std::size_t end; (end = got.find('\n')) != std::string_view::npos;) {
      if (held.empty()) {
        line(got.substr(0, end));
      } else {
        held += got.substr(0, end);
        line(std::string_view(held));
        held.clear();
      }
      got.remove_prefix(end + 1);
    }
    held += got;
  }
}

/// The journal of `key` in `folder`; nothing when there is none, or it is another key's. A line
/// that cannot be read (one cut by a crash of the machine) is passed over.
std::optional<Journaled> read_journal(const base::file::FolderFd& folder, std::string_view key) {
  try {
    std::optional<base::file::MadeId> seen;
    Kept kept;
    if (!open_kept(folder, journal_name(key), kept, seen)) return std::nullopt;
    Journaled out;
    out.seen = seen;
    bool first = true, other = false;
    using Kind = detail::JournalLine::Kind;
    each_line(kept.fd, [&](std::string_view text) {
      if (other) return;
      auto line = detail::read_journal_line(text, first);
      if (!line) return;
      if (first) {
        if (line->kind != Kind::Head || line->key != key) {
          other = true;
          return;
        }
        out.folder = std::move(line->folder);
        first = false;
      } else if (line->kind == Kind::Placed) {
        // Once placed, what it was about to be is of no more use: a journal of any length holds
        // only the files placed.
        out.placing.erase(line->file.path);
        out.placed.push_back(std::move(line->file));
      } else if (line->kind == Kind::Placing) {
        std::string path = line->file.path;
        out.placing.insert_or_assign(std::move(path), std::move(line->file));
      } else if (line->kind == Kind::Made) {
        out.folders.emplace_back(std::move(line->folder), std::move(line->id));
      }
    });
    if (first || other) return std::nullopt;
    std::stable_sort(out.placed.begin(), out.placed.end(), by_path);
    // A path placed twice: its last line holds.
    std::reverse(out.placed.begin(), out.placed.end());
    out.placed.erase(std::unique(out.placed.begin(), out.placed.end(),
                                 [](const PlacedFile& a, const PlacedFile& b) { return a.path == b.path; }),
                     out.placed.end());
    std::reverse(out.placed.begin(), out.placed.end());
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// `about` as it stands in `folder` now, taken when it is still the very file, its size and
/// modification time as they were: looked at through the folders on the way, no link followed
/// below `folder`.
std::optional<PlacedFile> still_there(const fs::path& folder, const PlacedFile& about) {
  const fs::path rel(about.path);
  if (rel.empty() || rel.is_absolute()) return std::nullopt;
  auto dir = base::file::FolderFd::open_followed(folder);
  for (auto part = rel.begin(); dir && std::next(part) != rel.end(); ++part) {
    if (*part == "." || *part == "..") return std::nullopt;
    dir = dir->child(part->string());
  }
  if (!dir) return std::nullopt;
  auto now = placed_file_in(dir->get(), rel.filename().string(), about.path);
  if (!now || now->id != about.id || now->size != about.size || now->mtime_ns != about.mtime_ns) return std::nullopt;
  return now;
}

/// `record` with what `journal` says its download put in place folded in: a journal of another
/// folder is the download's latest, and stands alone.
std::optional<PlacedFiles> folded(std::optional<PlacedFiles> record, Journaled journal) {
  if (record) record->journal = journal.seen;
  std::deque<PlacedFile> files = std::move(journal.placed);
  const auto in_files = [&files](const std::string& path) {
    const auto at = std::lower_bound(files.begin(), files.end(), path,
                                     [](const PlacedFile& f, const std::string& p) { return f.path < p; });
    return at != files.end() && at->path == path;
  };
  std::vector<PlacedFile> standing;
  for (const auto& [path, about] : journal.placing) {
    if (in_files(path)) continue;
    if (auto now = still_there(base::path::text(journal.folder), about)) standing.push_back(std::move(*now));
  }
  if (!standing.empty()) {
    std::move(standing.begin(), standing.end(), std::back_inserter(files));
    std::sort(files.begin(), files.end(), by_path);
  }
  if (files.empty() && journal.folders.empty()) return record;
  if (!record || record->folder != journal.folder) {
    record = PlacedFiles{journal.folder, {}, std::vector<std::string>{}, {}, journal.seen};
  }
  std::erase_if(record->files, [&](const PlacedFile& file) { return in_files(file.path); });
  record->files.reserve(record->files.size() + files.size());
  std::move(files.begin(), files.end(), std::back_inserter(record->files));
  if (!record->folders) record->folders.emplace();
  for (const auto& [name, id] : journal.folders) {
    if (std::find(record->folders->begin(), record->folders->end(), name) == record->folders->end()) {
      record->folders->push_back(name);
    }
    record->folder_ids[name] = id;
  }
  return record;
}

}  // namespace

std::optional<PlacedFile> placed_file(const fs::path& path, std::string rel) {
  return placed_file_in(AT_FDCWD, path.string(), std::move(rel));
}

std::optional<PlacedFile> placed_file_in(int dir, const std::string& name, std::string rel) {
  // One descriptor for every reading, so they are all of the same file; opened to read where it
  // can be (the generation needs that), else as a bare path.
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const auto seen = base::file::SeenEntry::of(fd);
  ::close(fd);
  if (!seen || !S_ISREG(seen->mode)) return std::nullopt;
  return placed_file_of(std::move(rel), *seen);
}

PlacedFile placed_file_of(std::string rel, const base::file::SeenEntry& seen) {
  return PlacedFile{std::move(rel), base::file::made_id_text(seen.id), seen.size, seen.mtime_ns, seen.ctime_ns};
}

bool still_placed(const fs::path& path, const PlacedFile& placed) {
  const auto now = placed_file(path, placed.path);
  return now && *now == placed;
}

RecordLock::RecordLock(std::string_view key, const std::function<void()>& waiting) {
  try {
    held_.emplace(made_records_dir() / lock_name(key), waiting);
  } catch (const base::OsError& e) {
    if (!base::is_disk_full(e.error_number())) throw;
  }
}

void keep_placed_files(std::string_view key, const PlacedFiles& record) {
  // Written as it is made: a record of any length is never held whole.
  base::file::write_atomic_streamed(
      records_dir() / record_name(key),
      [&](const base::file::Sink& out) { detail::write_record(out, key, record); },
      {.new_mode = 0600, .keep_mode = false, .make_parents = true, .dir_mode = 0700});
  if (!record.journal) return;
  if (const auto folder = records_folder()) remove_if_still(*folder, journal_name(key), *record.journal);
}

std::optional<PlacedFiles> placed_files(std::string_view key) {
  const auto folder = records_folder();
  if (!folder) return std::nullopt;
  std::optional<base::file::MadeId> seen;
  auto record = read_record(*folder, key, seen);
  if (auto journal = read_journal(*folder, key)) return folded(std::move(record), std::move(*journal));
  return record;
}

void forget_placed_files(std::string_view key) noexcept {
  try {
    const auto folder = records_folder();
    if (!folder) return;
    // Only what reads as this key's own goes: another key's of the same hash stays.
    std::optional<base::file::MadeId> seen;
    if (read_record(*folder, key, seen)) remove_if_still(*folder, record_name(key), seen);
    if (const auto journal = read_journal(*folder, key)) remove_if_still(*folder, journal_name(key), journal->seen);
  } catch (const std::exception&) {
  }
}

Journal::Journal(std::string key, std::string folder) : key_(std::move(key)), folder_(std::move(folder)) {
  try {
    // A killed download's journal is its record's now, before this one's begins.
    const auto held = records_folder();
    if (!held) return;
    const auto earlier = read_journal(*held, key_);
    if (!earlier) return;
    if (auto record = placed_files(key_)) {
      keep_placed_files(key_, *record);
    } else {
      remove_if_still(*held, journal_name(key_), earlier->seen);
    }
  } catch (const std::exception&) {
  }
}

Journal::~Journal() {
  flush();
  if (fd_ >= 0) ::close(fd_);
}

void Journal::folder(const std::string& name, const std::string& id) noexcept { add(detail::made_line(name, id)); }

void Journal::placing(const PlacedFile& file) noexcept { add(detail::placing_line(file)); }

void Journal::placed(const PlacedFile& file) noexcept { add(detail::placed_line(file)); }

void Journal::add(const std::string& line) noexcept {
  try {
    waiting_ += line;
    waiting_ += '\n';
  } catch (const std::exception&) {
  }
  // A line is never written too early: past a bound, what waits goes at once.
  if (waiting_.size() >= WAITING_MAX_BYTES) flush();
}

void Journal::flush() noexcept {
  try {
    if (waiting_.empty()) return;
    if (fd_ < 0 && !open()) {
      waiting_.clear();
      return;
    }
    // The lines told since the last flush in one write: a kill leaves at most the last of them
    // cut, and a cut line is passed over.
    base::file::write_whole(fd_, waiting_);
    waiting_.clear();
  } catch (const std::exception&) {
  }
}

bool Journal::open() noexcept {
  try {
    made_records_dir();
    const auto held = records_folder();
    if (!held) return false;
    // Never through a link, and emptied only once it is known to be a file of this folder's alone.
    const int fd = ::openat(held->get(), journal_name(key_).c_str(),
                            O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    waiting_.insert(0, detail::head_line(key_, folder_) + "\n");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string folder_level_name(std::size_t up) {
  if (up == 0) return ".";
  std::filesystem::path name = "..";
  for (std::size_t i = 1; i < up; ++i) name /= "..";
  return name.string();
}

}  // namespace state::downloads

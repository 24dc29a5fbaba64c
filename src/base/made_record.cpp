#include "base/made_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file.h"

namespace base::file {

namespace fs = std::filesystem;

namespace {

std::mutex g_locator_mutex;
RecordLocator g_locator;

std::optional<fs::path> located_folder() {
  RecordLocator locator;
  {
    std::lock_guard lock(g_locator_mutex);
    locator = g_locator;
  }
  if (!locator) return std::nullopt;
  try {
    fs::path folder = locator();
    // A folder of its own: every entry in it is one this program wrote.
    if (!folder.empty()) return folder / "unfinished";
  } catch (const std::exception&) {
    // No home folder to find it by: nothing is recorded, nothing swept.
  }
  return std::nullopt;
}

std::string hex(std::uint64_t n) {
  char buf[16];
  auto end = std::to_chars(buf, buf + sizeof buf, n, 16).ptr;
  return std::string(buf, end);
}

std::string hex(std::optional<std::uint64_t> n) { return n ? hex(*n) : std::string(); }

// "<device>-<inode>-<birth>-<generation>-<random>" (made_id_text and a random number). The
// random part keeps a stale entry of a reused inode from ever sharing a name with a live one.
std::string entry_name(const MadeId& id) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return made_id_text(id) + "-" + hex(rng());
}

using Fields = std::vector<std::optional<std::uint64_t>>;

// The '-'-separated hex numbers of a name, an empty one as nothing; nothing for any other name.
std::optional<Fields> hex_fields(std::string_view name) {
  Fields out;
  for (std::size_t at = 0;;) {
    const std::size_t dash = std::min(name.find('-', at), name.size());
    const std::string_view field = name.substr(at, dash - at);
    std::uint64_t n = 0;
    if (field.empty()) {
      out.emplace_back();
    } else if (auto [end, ec] = std::from_chars(field.begin(), field.end(), n, 16);
               ec == std::errc() && end == field.end()) {
      out.emplace_back(n);
    } else {
      return std::nullopt;
    }
    if (dash == name.size()) return out;
    at = dash + 1;
  }
}

// The id in the first four fields, the ones made_id_text writes.
std::optional<MadeId> id_of_fields(const Fields& f) {
  if (f.size() < 4 || !f[0] || !f[1] || (f[3] && *f[3] > UINT32_MAX)) return std::nullopt;
  return MadeId{{static_cast<dev_t>(*f[0]), static_cast<ino_t>(*f[1])},
                f[2],
                f[3] ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*f[3])) : std::nullopt};
}

// Five fields, or seven for a content entry that carries its thing's bytes.
std::optional<MadeId> parse_entry_name(const Fields& f) {
  if ((f.size() != 5 && f.size() != 7) || !f[4]) return std::nullopt;
  return id_of_fields(f);
}

// The size and modification time in the sixth and seventh fields, where written.
std::optional<FileBytes> bytes_of_fields(const Fields& f) {
  if (f.size() != 7 || !f[5] || !f[6]) return std::nullopt;
  return FileBytes{*f[5], static_cast<std::int64_t>(*f[6])};
}

// "<device>-<inode>-<random>", as an earlier version wrote its entries.
bool earlier_entry_name(const Fields& f) {
  return f.size() == 3 && std::all_of(f.begin(), f.end(), [](const auto& n) { return n.has_value(); });
}

/// The suffix of an entry of record_content: no hex field, so that a sweep of an earlier
/// version, which would take it for a thing with a lock of its own, passes it over.
constexpr std::string_view CONTENT_SUFFIX = "-in";

/// The suffix of a ContentRecord's file after its folder's entry: no hex field either.
constexpr std::string_view LIST_SUFFIX = ".in";

/// A ContentRecord's file is read no further than this: far above what any folder's holds
/// (some 60 bytes a thing), yet a huge file is not read.
constexpr std::size_t LIST_MAX_BYTES = std::size_t{1} << 30;

/// One entry of the record, as read at the start of a sweep.
struct Entry {
  fs::path path;
  fs::path made;  ///< the thing's absolute path; empty when the entry is no link to one
  bool content = false;
  bool list = false;  ///< a ContentRecord's file
  std::optional<Fields> fields;  ///< nothing for a name this program never writes
};

/// What the record shows was made: the id of each thing, by device and inode, and whether it
/// holds a lock of its own (a content entry holds none).
struct Proof {
  MadeId id;
  bool locked = true;
  std::optional<FileBytes> bytes;  ///< what a file taken must still hold
};
using Index = std::multimap<std::pair<dev_t, ino_t>, Proof>;

Entry read_entry(const fs::path& path) {
  Entry e{path, {}, false, false, std::nullopt};
  std::string name = path.filename().string();
  if (name.ends_with(LIST_SUFFIX)) {
    e.list = true;
    return e;
  }
  if (name.ends_with(CONTENT_SUFFIX)) {
    e.content = true;
    name.resize(name.size() - CONTENT_SUFFIX.size());
  }
  e.fields = hex_fields(name);
  std::error_code ec;
  fs::path made = fs::read_symlink(path, ec);
  if (!ec && made.is_absolute()) e.made = std::move(made);
  return e;
}

/// Each thing a ContentRecord's file at `path` tells, with its bytes where told. Only whole
/// lines: a write a kill cut short ends without its line end, and a line that cannot be read
/// is passed over.
template <typename Told>
void each_told(const fs::path& path, Told told) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  const auto line = [&](std::string_view text) {
    const auto f = hex_fields(text);
    if (!f || (f->size() != 4 && f->size() != 6)) return;
    const auto id = id_of_fields(*f);
    if (!id) return;
    std::optional<FileBytes> bytes;
    if (f->size() == 6 && (*f)[4] && (*f)[5]) bytes = FileBytes{*(*f)[4], static_cast<std::int64_t>(*(*f)[5])};
    told(*id, bytes);
  };
  // Read as it streams in, no further than a record may be.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= LIST_MAX_BYTES) {
    std::string held;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::string_view got(buffer.data(), static_cast<std::size_t>(n));
      for (std::size_t end; (end = got.find('\n')) != std::string_view::npos; got.remove_prefix(end + 1)) {
        if (held.empty()) {
          line(got.substr(0, end));
        } else {
          line(held.append(got.substr(0, end)));
          held.clear();
        }
      }
      held.append(got);  // a line still coming, or one a kill cut short: never read alone
    }
  }
  ::close(fd);
}

/// The things a ContentRecord's file at `path` tells, added to `index`.
void index_list(const fs::path& path, Index& index) {
  each_told(path, [&](const MadeId& id, const std::optional<FileBytes>& bytes) {
    index.emplace(std::pair{id.entry.dev, id.entry.ino}, Proof{id, false, bytes});
  });
}

Index index_of(const std::vector<Entry>& entries) {
  Index index;
  for (const auto& e : entries) {
    if (e.list) index_list(e.path, index);
    if (e.made.empty() || !e.fields) continue;
    if (auto id = parse_entry_name(*e.fields)) {
      index.emplace(std::pair{id->entry.dev, id->entry.ino}, Proof{*id, !e.content, bytes_of_fields(*e.fields)});
    }
  }
  return index;
}

/// The record's proof that the entry at `path` (seen as `st`) was made there, or nothing.
const Proof* proof_of(const fs::path& path, const struct stat& st, const Index& index) {
  auto [from, to] = index.equal_range(std::pair{st.st_dev, st.st_ino});
  if (from == to) return nullptr;
  const auto now = MadeId::at(path);
  if (!now) return nullptr;
  for (auto it = from; it != to; ++it) {
    const auto& bytes = it->second.bytes;
    if (it->second.id.proves(*now) && (!bytes || (S_ISREG(st.st_mode) && FileBytes::of(st) == *bytes))) {
      return &it->second;
    }
  }
  return nullptr;
}

/// Removes, below a made folder whose maker is gone, what the record shows was made there, and
/// answers whether the folder is empty now. Anything else stays, and the folders on its way.
bool clear_made(const fs::path& dir, const Index& index) {
  std::vector<fs::path> inside;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) inside.push_back(it->path());
  if (ec) return false;
  const ClearFolder clear = [&index](const fs::path& folder) { return clear_made(folder, index); };
  bool empty = true;
  for (const auto& path : inside) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) empty = false;
      continue;
    }
    const Proof* proof = proof_of(path, st, index);
    if (proof && proof->locked) {
      // A thing with a lock of its own (a write's temp file) goes only once that lock is free.
      if (remove_if_orphaned(path, proof->id, clear) == Orphan::Removed) continue;
    } else if (S_ISDIR(st.st_mode)) {
      if (clear(path) && proof && ::rmdir(path.c_str()) == 0) continue;
    } else if (proof && ::unlink(path.c_str()) == 0) {
      continue;  // a link is removed itself, never followed
    }
    empty = false;
  }
  return empty;
}

// Settles one entry with a lock of its own; returns whether it is done with (its thing gone,
// now or by this sweep).
bool settle(const Entry& entry, const Index& index, const SweepScope& in_scope, const SweepOutcome& told) {
  if (!entry.fields) return false;  // no entry this program writes
  // Every entry is a link to an absolute path, whatever its version: anything else stays.
  if (entry.made.empty()) return false;
  const fs::path& made = entry.made;
  const auto id = parse_entry_name(*entry.fields);
  // An earlier version's entry holds nothing a later file at its path could not share: it
  // proves nothing, so it is dropped and its thing left where it is.
  if (!id) return earlier_entry_name(*entry.fields);
  struct stat now {};
  if (::lstat(made.c_str(), &now) != 0) return errno == ENOENT || errno == ENOTDIR;
  // We remove only what we can prove we made: the very entry recorded at its making, never a
  // file that merely has the name or stands at the path now.
  if (EntryId::of(now) != id->entry) return true;
  if (!in_scope(made, S_ISDIR(now.st_mode))) return false;
  const Orphan found = remove_if_orphaned(made, *id, [&index](const fs::path& dir) { return clear_made(dir, index); });
  if (told) told(made, found);
  return found == Orphan::Removed || found == Orphan::Other;
}

// Whether a content entry is done with: its thing gone, or another at its path now.
bool content_settled(const Entry& entry) {
  if (!entry.fields) return false;
  if (entry.made.empty()) return true;
  const auto id = parse_entry_name(*entry.fields);
  struct stat now {};
  if (!id || ::lstat(entry.made.c_str(), &now) != 0) return true;
  return EntryId::of(now) != id->entry;
}

// Whether a ContentRecord's file is done with: its folder's entry gone.
bool list_settled(const Entry& entry) {
  std::string folder_entry = entry.path.string();
  folder_entry.resize(folder_entry.size() - LIST_SUFFIX.size());
  struct stat st {};
  return ::lstat(folder_entry.c_str(), &st) != 0 && errno == ENOENT;
}

/// A line of a ContentRecord: made_id_text, and the bytes where told.
std::string list_line(const MadeId& id, const std::optional<FileBytes>& bytes) {
  std::string line = made_id_text(id);
  if (bytes) line += "-" + hex(std::uint64_t{bytes->size}) + "-" + hex(static_cast<std::uint64_t>(bytes->mtime_ns));
  return line + "\n";
}

}  // namespace

ContentRecord::ContentRecord(fs::path folder_entry) {
  if (!folder_entry.empty()) path_ = folder_entry.string() + std::string(LIST_SUFFIX);
}

ContentRecord::~ContentRecord() {
  if (fd_ >= 0) ::close(fd_);
}

ContentRecord::ContentRecord(ContentRecord&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), waiting_(std::move(other.waiting_)) {
  other.path_.clear();
}

ContentRecord& ContentRecord::operator=(ContentRecord&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    waiting_ = std::move(other.waiting_);
    other.path_.clear();
  }
  return *this;
}

bool ContentRecord::add(const MadeId& id, const std::optional<FileBytes>& bytes) noexcept {
  try {
    if (path_.empty() || !id.marked()) return false;
    waiting_ += list_line(id, bytes);
    return true;
  } catch (const std::exception&) {
    return false;  // unrecorded: the thing then stays, and the folder with it
  }
}

bool ContentRecord::flush() noexcept {
  if (waiting_.empty()) return true;
  if (fd_ < 0) {
    // Its own file, never one put at its name: a sweep reads only what this wrote.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      path_.clear();  // unrecorded from here on
      waiting_.clear();
      return false;
    }
  }
  const bool written = write_whole(fd_, waiting_);
  waiting_.clear();
  return written;
}

std::vector<std::pair<MadeId, std::optional<FileBytes>>> ContentRecord::told() const {
  std::vector<std::pair<MadeId, std::optional<FileBytes>>> out;
  if (fd_ >= 0) each_told(path_, [&](const MadeId& id, const std::optional<FileBytes>& bytes) { out.emplace_back(id, bytes); });
  return out;
}

void ContentRecord::forget() noexcept {
  waiting_.clear();
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  ::rmdir(path_.parent_path().c_str());  // only when empty
}

std::string made_id_text(const MadeId& id) {
  return hex(id.entry.dev) + "-" + hex(id.entry.ino) + "-" + hex(id.birth) + "-" + hex(id.generation);
}

std::optional<MadeId> made_id_from_text(std::string_view text) {
  const std::optional<Fields> fields = hex_fields(text);
  if (!fields || fields->size() != 4) return std::nullopt;
  return id_of_fields(*fields);
}

RecordLocator set_record_locator(RecordLocator locator) {
  std::lock_guard lock(g_locator_mutex);
  std::swap(g_locator, locator);
  return locator;
}

std::optional<fs::path> record_folder() noexcept {
  try {
    auto folder = located_folder();
    if (folder) make_dirs(*folder, 0700);
    return folder;
  } catch (const std::exception&) {
    return std::nullopt;  // unrecorded, as without a locator
  }
}

fs::path record_made(const std::optional<fs::path>& folder, const fs::path& path, int fd) noexcept {
  try {
    const auto id = folder ? MadeId::of(fd) : std::nullopt;
    // Without a mark nothing could tell it later from another thing given its inode, so no
    // sweep could ever take it: it is not recorded.
    if (!id || !id->marked()) return {};
    const fs::path made = path.is_absolute() ? path : fs::absolute(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
      fs::path entry = *folder / entry_name(*id);
      if (::symlink(made.c_str(), entry.c_str()) == 0) return entry;
      // Another process may have just removed the folder, finding it empty.
      if (errno == ENOENT && ::mkdir(folder->c_str(), 0700) == 0) continue;
      if (errno != EEXIST) return {};
    }
  } catch (const std::exception&) {
  }
  return {};
}

fs::path record_content(const std::optional<fs::path>& folder, const fs::path& path) noexcept {
  const auto id = folder ? MadeId::at(path) : std::nullopt;
  return id ? record_content(folder, path, *id) : fs::path();
}

fs::path record_content(const std::optional<fs::path>& folder, const fs::path& path, const MadeId& id,
                        const std::optional<FileBytes>& bytes) noexcept {
  try {
    if (!folder || !id.marked()) return {};
    const fs::path made = path.is_absolute() ? path : fs::absolute(path);
    const std::string held =
        bytes ? "-" + hex(std::uint64_t{bytes->size}) + "-" + hex(static_cast<std::uint64_t>(bytes->mtime_ns)) : "";
    for (int attempt = 0; attempt < 8; ++attempt) {
      fs::path entry = *folder / (entry_name(id) + held + std::string(CONTENT_SUFFIX));
      if (::symlink(made.c_str(), entry.c_str()) == 0) return entry;
      if (errno == ENOENT && ::mkdir(folder->c_str(), 0700) == 0) continue;
      if (errno != EEXIST) return {};
    }
  } catch (const std::exception&) {
  }
  return {};
}

void forget_made(const fs::path& entry) noexcept {
  if (entry.empty()) return;
  ::unlink(entry.c_str());
  ::rmdir(entry.parent_path().c_str());  // only when empty: no folder is left once nothing is under way
}

void sweep_made(const SweepScope& in_scope) { sweep_made(in_scope, {}); }

void sweep_made(const SweepScope& in_scope, const SweepOutcome& told) {
  auto folder = located_folder();
  if (!folder) return;
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(read_entry(it->path()));
  }
  const Index index = index_of(entries);
  for (const auto& e : entries) {
    if (!e.content && settle(e, index, in_scope, told)) ::unlink(e.path.c_str());
  }
  // Content last: what its folder's sweep just took leaves its entry behind, and a folder's
  // record of its content goes with the folder's entry.
  for (const auto& e : entries) {
    if (e.content && content_settled(e)) ::unlink(e.path.c_str());
    if (e.list && list_settled(e)) ::unlink(e.path.c_str());
  }
  ::rmdir(folder->c_str());
}

std::optional<EntryId> folder_id(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return EntryId::of(st);
}

bool lies_in(const fs::path& path, EntryId dir, bool any_depth) {
  for (fs::path folder = path.parent_path();; folder = folder.parent_path()) {
    if (folder_id(folder) == dir) return true;
    if (!any_depth || folder == folder.parent_path()) return false;
  }
}

}  // namespace base::file

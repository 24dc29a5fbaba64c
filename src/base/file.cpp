#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>

#include "base/error.h"
#include "base/folder_fd.h"
#include "base/made_record.h"
#include "base/path.h"
#include "base/temp.h"

namespace base::file {

namespace fs = std::filesystem;

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view TOKEN_ALPHABET = "abcdefghijklmnopqrstuvwxyz0123456789_";
constexpr std::size_t TOKEN_LENGTH = 10;
constexpr std::string_view TEMP_SUFFIX = ".tmp";

std::string random_token() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string out;
  for (std::size_t i = 0; i < TOKEN_LENGTH; ++i) out += TOKEN_ALPHABET[rng() % TOKEN_ALPHABET.size()];
  return out;
}

constexpr std::size_t TEMP_TAIL = 1 + TOKEN_LENGTH + TEMP_SUFFIX.size();

// The part of `target`'s name its temps keep. A name the folder can hold must not fail for want
// of room for the temp's tail: it is cut short, at a character's start, so the temp name fits too.
std::string temp_stem(std::string name) {
  if (name.size() + TEMP_TAIL > NAME_MAX) {
    std::size_t keep = NAME_MAX - TEMP_TAIL;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return name;
}

// "<target>.<token>.tmp", as temp_name_beside names `target`'s temps. Only says which of the
// recorded temps a sweep beside `target` is for: the name proves nothing by itself.
bool is_temp_of(std::string_view name, const std::string& target) {
  const std::string stem = temp_stem(target);
  return name.size() == stem.size() + TEMP_TAIL && name.starts_with(stem) && name.ends_with(TEMP_SUFFIX) &&
         name[stem.size()] == '.' &&
         name.substr(stem.size() + 1, TOKEN_LENGTH).find_first_not_of(TOKEN_ALPHABET) == std::string_view::npos;
}

}  // namespace

bool is_temp_name(std::string_view name) {
  return name.size() > TEMP_TAIL && is_temp_of(name, std::string(name.substr(0, name.size() - TEMP_TAIL)));
}

namespace {

void write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error("Cannot write " + path.string(), errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

OsError too_long(const fs::path& path, std::size_t max_bytes) {
  return OsError("Cannot read " + path.string() + ": longer than " + std::to_string(max_bytes) + " bytes", EFBIG);
}

// Everything left in `fd`, refused once it passes `max_bytes`. Room for `expected` bytes (the
// size fstat gave) is made at once, so a large file is not copied as the string grows.
std::string read_all(int fd, const fs::path& path, std::size_t max_bytes, std::size_t expected) {
  std::string out;
  out.reserve(std::min(expected, max_bytes));
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error("Cannot read " + path.string(), errno);
    }
    if (n == 0) return out;
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) throw too_long(path, max_bytes);
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

std::string read(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) throw_os_error("Cannot read " + path.string(), errno);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) st = {};
  if (S_ISDIR(st.st_mode)) throw_os_error("Cannot read " + path.string(), EISDIR);
  return read_all(fd.fd, path, std::numeric_limits<std::size_t>::max(),
                  S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 0);
}

std::optional<std::string> read_if_exists(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  return read(path);
}

std::optional<std::string> read_small_if_exists(const fs::path& path, const SmallFile& limits) {
  return read_small_if_exists_in(AT_FDCWD, path, limits);
}

std::optional<std::string> read_small_if_exists_in(int dir, const fs::path& path, const SmallFile& limits,
                                                   std::optional<MadeId>* seen) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (limits.follow_last_link ? 0 : O_NOFOLLOW);
  Fd fd(::openat(dir, path.c_str(), flags));
  if (fd.fd < 0) {
    int err = errno;
    struct stat st {};
    if (err == ENOENT && ::fstatat(dir, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      return std::nullopt;
    }
    throw_os_error("Cannot read " + path.string(), err);
  }
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) throw_os_error("Cannot read " + path.string(), errno);
  if (!S_ISREG(st.st_mode)) throw OsError("Cannot read " + path.string() + ": not a regular file", EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > limits.max_bytes) throw too_long(path, limits.max_bytes);
  if (seen) *seen = MadeId::of(fd.fd);
  // The size is checked again as it is read: the file may grow meanwhile.
  return read_all(fd.fd, path, limits.max_bytes, static_cast<std::size_t>(st.st_size));
}

Holding compare_file(const fs::path& path, std::string_view bytes, bool follow_last_link) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow_last_link ? 0 : O_NOFOLLOW)));
  struct stat st {};
  if (fd.fd < 0) {
    return errno == ENOENT && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT ? Holding::Gone : Holding::Unreadable;
  }
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Holding::Unreadable;
  if (static_cast<std::uint64_t>(st.st_size) != bytes.size()) return Holding::Other;
  char piece[1 << 16];
  for (std::size_t at = 0;;) {
    const ssize_t n = ::read(fd.fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Holding::Unreadable;
    if (n == 0) return at == bytes.size() ? Holding::Same : Holding::Other;
    const auto got = static_cast<std::size_t>(n);
    if (got > bytes.size() - at || std::memcmp(piece, bytes.data() + at, got) != 0) return Holding::Other;
    at += got;
  }
}

std::string read_small(const fs::path& path, const SmallFile& limits) {
  std::optional<std::string> bytes = read_small_if_exists(path, limits);
  if (!bytes) throw_os_error("Cannot read " + path.string(), ENOENT);
  return std::move(*bytes);
}

fs::path temp_name_beside(const fs::path& target) {
  std::string name = temp_stem(target.filename().string());
  name.append(".").append(random_token()).append(TEMP_SUFFIX);
  return target.parent_path() / name;
}

// A temp file goes only when the record proves this program made it and no live process holds
// it: a file of the same form of name, however it got there, is someone else's.
void remove_orphan_temps(const fs::path& dir, const std::vector<std::string>& targets) {
  const auto folder = folder_id(dir);
  if (!folder) return;
  auto beside_a_target = [&targets](const std::string& name) {
    return std::any_of(targets.begin(), targets.end(), [&name](const auto& t) { return is_temp_of(name, t); });
  };
  sweep_made([&](const fs::path& made, bool is_folder) {
    return !is_folder && beside_a_target(made.filename().string()) && lies_in(made, *folder, false);
  });
}

void remove_orphan_temps_below(const fs::path& dir) {
  const auto folder = folder_id(dir);
  if (!folder) return;
  sweep_made([&](const fs::path& made, bool is_folder) { return !is_folder && lies_in(made, *folder, true); });
}

void make_dirs(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw_os_error("Cannot create folder " + dir.string(), EEXIST);
  }
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) make_dirs(parent, mode);
  if (::mkdir(dir.c_str(), mode) == 0) return;
  int err = errno;
  // EEXIST is fine only when a folder is there now (another process made it); a dangling link
  // or a file is not.
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw_os_error("Cannot create folder " + dir.string(), err);
}

void make_dirs_unless_full(const fs::path& dir) {
  try {
    make_dirs(dir);
  } catch (const OsError& e) {
    if (!is_disk_full(e.error_number())) throw;
  }
}

bool write_whole(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool write_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  return write_atomic_streamed(path, [bytes](const Sink& out) { out(bytes); }, options);
}

bool write_atomic_streamed(const fs::path& path, const std::function<void(const Sink&)>& produce,
                           const WriteOptions& options) {
  if (options.make_parents) make_dirs(path.parent_path(), options.dir_mode);

  mode_t mode = 0;
  bool have_mode = false;
  struct stat st {};
  if (options.keep_mode && ::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    have_mode = true;
  } else if (options.new_mode) {
    mode = *options.new_mode;
    have_mode = true;
  }

  // With known bits the file stays private until fchmod; otherwise the umask applies.
  Temp temp = Temp::file_beside(path, have_mode ? 0600 : 0666);
  {
    constexpr std::size_t GATHERED = 256 * 1024;
    std::string waiting;
    produce([&](std::string_view piece) {
      if (waiting.size() + piece.size() > GATHERED && !waiting.empty()) {
        write_all(temp.fd(), waiting, path);
        waiting.clear();
      }
      if (piece.size() >= GATHERED) {
        write_all(temp.fd(), piece, path);
      } else {
        waiting += piece;
      }
    });
    write_all(temp.fd(), waiting, path);
  }
  if (have_mode && ::fchmod(temp.fd(), mode) != 0) throw_os_error("Cannot write " + path.string(), errno);
  if (!options.before_rename) return temp.commit(path, options.only_if);
  return temp.commit(path, [&] { return options.before_rename(temp.fd()) && (!options.only_if || options.only_if()); });
}

namespace {

// The limit `which` of the file system holding `dir`, or of its nearest existing parent;
// `otherwise` when it cannot be asked.
std::size_t asked_limit(const fs::path& dir, int which, long otherwise) {
  fs::path at = dir.empty() ? fs::path(".") : dir;
  while (true) {
    errno = 0;
    const long most = ::pathconf(at.c_str(), which);
    if (most > 0) return static_cast<std::size_t>(most);
    // Only a folder that is not there yet hands the question to its parent.
    if (errno != ENOENT) return static_cast<std::size_t>(otherwise);
    fs::path parent = at.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == at) return static_cast<std::size_t>(otherwise);
    at = std::move(parent);
  }
}

}  // namespace

std::size_t longest_name(const fs::path& dir) { return asked_limit(dir, _PC_NAME_MAX, NAME_MAX); }

// The system's limit counts the terminating null byte.
std::size_t longest_path(const fs::path& dir) { return asked_limit(dir, _PC_PATH_MAX, PATH_MAX) - 1; }

namespace {

std::function<void(const fs::path&)>& kept_aside() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// `bytes` in place of `file`, which was just kept as `kept`, both in `folder`; on failure the
// kept file goes back to its name.
void replace_kept(const FolderFd& folder, const fs::path& file, const fs::path& kept, std::string_view bytes) {
  const std::string name = file.filename().string();
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  bool written = false;
  try {
    // The file keeps its name where it could only be linked aside: its bits are kept, as a write would.
    const std::optional<struct stat> left = folder.entry(name);
    const bool keep_mode = left && S_ISREG(left->st_mode);
    Temp temp = Temp::file_in(folder, file, keep_mode ? 0600 : 0666);
    write_all(temp.fd(), bytes, file);
    if (keep_mode && ::fchmod(temp.fd(), left->st_mode & 07777) != 0) throw_os_error("Cannot write " + file.string(), errno);
    // The name takes the replacement only where it is free (the damaged file renamed aside) or
    // still the damaged file (linked aside): a file put there meanwhile is someone else's.
    const std::string kept_name = kept.filename().string();
    auto still_damaged = [&] {
      const auto at = folder.entry(name), copy = folder.entry(kept_name);
      return at && copy && EntryId::of(*at) == EntryId::of(*copy);
    };
    const bool linked = still_damaged();
    written = temp.commit(
        file, [&] { return folder_id(dir) == folder.id() && (!linked || still_damaged()); },
        linked ? 0 : RENAME_NOREPLACE);
  } catch (...) {
    folder.rename(kept.filename().string(), folder, name, RENAME_NOREPLACE);
    throw;
  }
  if (!written) {
    folder.rename(kept.filename().string(), folder, name, RENAME_NOREPLACE);
    throw_os_error("Cannot write " + file.string(), ENOENT);
  }
}

}  // namespace

namespace detail {

std::function<void(const fs::path&)> set_kept_aside(std::function<void(const fs::path&)> hook) {
  return std::exchange(kept_aside(), std::move(hook));
}

}  // namespace detail

fs::path move_to_free_name(const fs::path& file, const std::function<fs::path(int n)>& aside,
                           std::optional<std::string_view> replacement) {
  // The folder is looked up once and held: a link put at its path meanwhile leads nowhere.
  const auto folder = FolderFd::open_followed(file.has_parent_path() ? file.parent_path() : fs::path("."));
  const int opened = errno;
  const std::string name = file.filename().string();
  for (int n = 1;; ++n) {
    const fs::path to = aside(n);
    if (!folder) {
      throw_os_error("Cannot keep the damaged " + base::path::text(file) + " as " + base::path::text(to), opened);
    }
    const std::string to_name = to.filename().string();
    int err = folder->rename(name, *folder, to_name, RENAME_NOREPLACE);
    // A file system that cannot rename without replacing: a second name for the same file. The
    // file keeps its own name too, for the replacement to take.
    if (err == EINVAL) err = ::linkat(folder->get(), name.c_str(), folder->get(), to_name.c_str(), 0) == 0 ? 0 : errno;
    if (err == 0) {
      if (kept_aside()) kept_aside()(to);
      if (replacement) replace_kept(*folder, file, to, *replacement);
      return to;
    }
    if (err != EEXIST) {
      throw_os_error("Cannot keep the damaged " + base::path::text(file) + " as " + base::path::text(to), err);
    }
  }
}

void remove_quietly(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace base::file

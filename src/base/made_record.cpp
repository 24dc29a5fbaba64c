#include "base/made_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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

// The numbers in hex: the random part keeps a stale entry of a reused inode from ever sharing
// a name with a live one.
std::string entry_name(EntryId id) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return hex(id.dev) + "-" + hex(id.ino) + "-" + hex(rng());
}

std::optional<EntryId> parse_entry_name(std::string_view name) {
  std::uint64_t parts[3];
  const char* at = name.data();
  const char* end = name.data() + name.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (at == end || *at++ != '-')) return std::nullopt;
    auto [next, ec] = std::from_chars(at, end, parts[i], 16);
    if (ec != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return EntryId{static_cast<dev_t>(parts[0]), static_cast<ino_t>(parts[1])};
}

// Settles one entry; returns whether it is done with (its thing gone, now or by this sweep).
bool settle(const fs::path& entry, const SweepScope& in_scope) {
  auto id = parse_entry_name(entry.filename().string());
  if (!id) return false;  // no entry this program writes
  std::error_code ec;
  const fs::path made = fs::read_symlink(entry, ec);
  if (ec || !made.is_absolute()) return false;
  struct stat now {};
  if (::lstat(made.c_str(), &now) != 0) return errno == ENOENT || errno == ENOTDIR;
  // We remove only what we can prove we made: the very entry (device and inode) recorded at
  // its making, never a file that merely has the name or stands at the path now.
  if (EntryId::of(now) != *id) return true;
  return in_scope(made, S_ISDIR(now.st_mode)) && remove_if_orphaned(made, *id);
}

}  // namespace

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
    struct stat st {};
    if (!folder || ::fstat(fd, &st) != 0) return {};
    const fs::path made = path.is_absolute() ? path : fs::absolute(path);
    for (int attempt = 0; attempt < 8; ++attempt) {
      fs::path entry = *folder / entry_name(EntryId::of(st));
      if (::symlink(made.c_str(), entry.c_str()) == 0) return entry;
      // Another process may have just removed the folder, finding it empty.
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

void sweep_made(const SweepScope& in_scope) {
  auto folder = located_folder();
  if (!folder) return;
  std::error_code ec;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (settle(it->path(), in_scope)) ::unlink(it->path().c_str());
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

#include "base/private_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/folder_fd.h"
#include "base/made_record.h"

namespace base::file {

namespace {

/// mkdtemp's six random characters.
constexpr std::size_t RANDOM_LENGTH = 6;
constexpr std::string_view RANDOM_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::filesystem::path system_temp() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

/// Whether `seen` is the entry `made` was read of: the same device and inode, and every mark
/// both have the same.
bool same_made(const MadeId& made, const MadeId& seen) {
  const auto same = [](const auto& a, const auto& b) { return !a || !b || a == b; };
  return made.entry == seen.entry && same(made.birth, seen.birth) && same(made.generation, seen.generation);
}

/// Removes, below the folder `dir` (at `shown`), the entries `made` names, each only while it is
/// that entry (a folder once cleared); adds what else is there to `kept`. True when `dir` holds
/// nothing now.
using Made = std::vector<std::pair<MadeId, std::optional<FileBytes>>>;

bool take_made(const FolderFd& dir, const std::filesystem::path& shown, const Made& made,
               std::vector<std::filesystem::path>& kept) {
  std::vector<std::string> names;
  try {
    names = dir.names();
  } catch (const std::exception&) {
    kept.push_back(shown);
    return false;
  }
  bool empty = true;
  for (const auto& name : names) {
    const auto seen = dir.entry(name);
    if (!seen) continue;  // gone meanwhile
    const auto id = dir.made_id(name);
    const bool ours = id && std::any_of(made.begin(), made.end(), [&](const auto& m) {
      return same_made(m.first, *id) && (!m.second || (S_ISREG(seen->st_mode) && FileBytes::of(*seen) == *m.second));
    });
    if (ours && S_ISDIR(seen->st_mode)) {
      auto sub = dir.child(name);
      const bool entered = sub && sub->id() == id->entry;
      if (entered && !take_made(*sub, shown / name, made, kept)) {
        empty = false;  // what stays in it is named
        continue;
      }
      if (entered && dir.remove(name, true) == 0) continue;
      kept.push_back(shown / name);
    } else if (ours && dir.remove(name, false) == 0) {
      continue;  // a link is removed itself, never followed
    } else {
      kept.push_back(shown / name);
    }
    empty = false;
  }
  return empty;
}

}  // namespace

PrivateDir::PrivateDir(const std::filesystem::path& parent, const std::string& prefix)
    : temp_(Temp::folder_in(parent, prefix)), record_(record_folder()) {}

PrivateDir::PrivateDir(const std::string& prefix) : PrivateDir(system_temp(), prefix) {}

PrivateDir::~PrivateDir() { close(); }

void PrivateDir::own(const std::filesystem::path& inside) noexcept {
  try {
    const auto relative = inside.lexically_relative(path());
    if (relative.empty() || *relative.begin() == "..") return;  // not in this folder
    // The folders on its way first, outermost first: nothing stands recorded in a folder that is not.
    std::filesystem::path at = path();
    for (const auto& part : relative) {
      at /= part;
      if (!owned_.insert(at).second) continue;
      if (auto id = MadeId::at(at)) ids_.emplace_back(*id, std::nullopt);
      auto entry = record_content(record_, at);
      if (!entry.empty()) entries_.push_back(std::move(entry));
    }
  } catch (const std::exception&) {
    // Unrecorded: the folder then stays, with what is in it.
  }
}

void PrivateDir::own_as(const std::filesystem::path& inside, const MadeId& id,
                        const std::optional<FileBytes>& bytes) noexcept {
  try {
    own(inside.parent_path());
    ids_.emplace_back(id, bytes);
    auto entry = record_content(record_, inside, id, bytes);
    if (!entry.empty()) entries_.push_back(std::move(entry));
  } catch (const std::exception&) {
  }
}

std::vector<std::filesystem::path> PrivateDir::close() noexcept {
  std::vector<std::filesystem::path> kept;
  if (closed_) return kept;
  closed_ = true;
  try {
    // Through the folder held: its name may lead elsewhere by now.
    if (auto dir = temp_.fd() >= 0 ? FolderFd::of_descriptor(temp_.fd()) : std::nullopt) {
      take_made(*dir, path(), ids_, kept);
    }
  } catch (const std::exception&) {
  }
  { Temp gone = std::move(temp_); }  // the folder once empty, then the entries of what was in it
  // A folder that stays keeps them: the folders on the way to what stays are a sweep's to take
  // once that is gone, and an entry whose thing went is dropped by the next sweep.
  if (kept.empty()) {
    for (const auto& entry : entries_) forget_made(entry);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

bool is_private_dir_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + RANDOM_LENGTH && name.starts_with(prefix) &&
         name.find_first_not_of(RANDOM_ALPHABET, prefix.size()) == std::string_view::npos;
}

// A folder goes only when the record proves this program made it and no live process holds
// it: one of the same form of name, however it got there, is someone else's.
void remove_orphan_dirs(const std::filesystem::path& parent, std::string_view prefix) {
  const auto folder = folder_id(parent);
  if (!folder) return;
  sweep_made([&](const std::filesystem::path& made, bool is_folder) {
    return is_folder && is_private_dir_name(made.filename().string(), prefix) && lies_in(made, *folder, false);
  });
}

void remove_orphan_dirs(std::string_view prefix) { remove_orphan_dirs(system_temp(), prefix); }

}  // namespace base::file

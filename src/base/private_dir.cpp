#include "base/private_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/folder_fd.h"
#include "base/made_record.h"

namespace base::file {

namespace {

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

using Made = std::vector<std::pair<MadeId, std::optional<FileBytes>>>;

bool by_entry(const Made::value_type& a, const Made::value_type& b) {
  return std::pair{a.first.entry.dev, a.first.entry.ino} < std::pair{b.first.entry.dev, b.first.entry.ino};
}

/// What shows which entries were made in a folder: what its owner keeps, and what its content
/// record holds, read back the first time an entry is not shown otherwise.
class Shown {
 public:
  Shown(Made kept, const ContentRecord& record) : kept_(std::move(kept)), record_(record) {
    std::sort(kept_.begin(), kept_.end(), by_entry);
  }
  /// Whether the entry `id`, seen as `seen`, was made here.
  bool made(const MadeId& id, const struct stat& seen) {
    if (in(kept_, id, seen)) return true;
    if (!read_) {
      read_ = true;
      told_ = record_.told();
      std::sort(told_.begin(), told_.end(), by_entry);
    }
    return in(told_, id, seen);
  }

 private:
  static bool in(const Made& made, const MadeId& id, const struct stat& seen) {
    const Made::value_type key{id, std::nullopt};
    const auto [from, to] = std::equal_range(made.begin(), made.end(), key, by_entry);
    return std::any_of(from, to, [&](const auto& m) {
      return same_made(m.first, id) && (!m.second || (S_ISREG(seen.st_mode) && FileBytes::of(seen) == *m.second));
    });
  }

  Made kept_;
  const ContentRecord& record_;
  bool read_ = false;
  Made told_;
};

/// Removes, below the folder `dir` (at `shown`), the entries `made` shows were made there, each
/// only while it is that entry (a folder once cleared); adds what else is there to `kept`. True
/// when `dir` holds nothing now.
bool take_made(const FolderFd& dir, const std::filesystem::path& shown, Shown& made,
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
    const bool ours = id && made.made(*id, *seen);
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

PrivateDir::PrivateDir(Temp temp) : temp_(std::move(temp)), content_(temp_.entry()) {}

PrivateDir::PrivateDir(const std::filesystem::path& parent, const std::string& prefix)
    : PrivateDir(Temp::folder_in(parent, prefix)) {}

PrivateDir::PrivateDir(const std::string& prefix) : PrivateDir(system_temp(), prefix) {}

PrivateDir::PrivateDir(const FolderFd& parent, const std::filesystem::path& parent_path, const std::string& prefix)
    : PrivateDir(Temp::folder_in(parent, parent_path, prefix)) {}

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
      if (auto id = MadeId::at(at)) remember(*id, std::nullopt, true);
    }
  } catch (const std::exception&) {
    // Unrecorded: the folder then stays, with what is in it.
  }
  flush();
}

void PrivateDir::own(const MadeId& id, bool stays) noexcept {
  remember(id, std::nullopt, stays);
  flush();
}

void PrivateDir::own_as(const std::filesystem::path& inside, const MadeId& id,
                        const std::optional<FileBytes>& bytes) noexcept {
  own(inside.parent_path());
  expect(id, bytes);
  flush();
}

void PrivateDir::expect(const MadeId& id, const std::optional<FileBytes>& bytes) noexcept {
  remember(id, bytes, false);
}

void PrivateDir::remember(const MadeId& id, const std::optional<FileBytes>& bytes, bool stays) noexcept {
  try {
    if (!content_.add(id, bytes) || stays) {
      kept_.emplace_back(id, bytes);
    } else {
      waiting_.emplace_back(id, bytes);
    }
  } catch (const std::exception&) {
  }
}

void PrivateDir::flush() noexcept {
  try {
    if (!content_.flush()) kept_.insert(kept_.end(), waiting_.begin(), waiting_.end());
  } catch (const std::exception&) {
  }
  waiting_.clear();
}

std::vector<std::filesystem::path> PrivateDir::close() noexcept {
  std::vector<std::filesystem::path> kept;
  if (closed_) return kept;
  closed_ = true;
  flush();
  try {
    Shown shown(Made(kept_.begin(), kept_.end()), content_);
    // Through the folder held: its name may lead elsewhere by now.
    if (auto dir = temp_.fd() >= 0 ? FolderFd::of_descriptor(temp_.fd()) : std::nullopt) {
      take_made(*dir, path(), shown, kept);
    }
  } catch (const std::exception&) {
  }
  { Temp gone = std::move(temp_); }  // the folder once empty, then its entry
  // A folder that stays keeps the record of what is in it: the folders on the way to what
  // stays are a sweep's to take once that is gone.
  if (kept.empty()) content_.forget();
  std::sort(kept.begin(), kept.end());
  return kept;
}

bool is_private_dir_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + FOLDER_NAME_RANDOM_LENGTH && name.starts_with(prefix) &&
         name.find_first_not_of(FOLDER_NAME_ALPHABET, prefix.size()) == std::string_view::npos;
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

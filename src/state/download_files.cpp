#include "state/download_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/file.h"
#include "base/folder_fd.h"
#include "base/json.h"
#include "base/made_record.h"
#include "base/path.h"
#include "base/text.h"
#include "state/identity.h"

namespace state::downloads {

namespace fs = std::filesystem;
using base::Json;

namespace {

// A record or journal is read no further than this: a longer one proves nothing. Far above
// what a download of any dataset writes (some 200 bytes a file), yet a huge file is not read.
constexpr std::size_t RECORD_MAX_BYTES = std::size_t{1} << 30;

fs::path records_dir() { return identity::config_dir() / "downloads"; }

std::string record_name(std::string_view key) { return base::text::fnv1a_hex(key) + ".json"; }

std::string journal_name(std::string_view key) { return base::text::fnv1a_hex(key) + ".journal"; }

std::string lock_name(std::string_view key) { return base::text::fnv1a_hex(key) + ".lock"; }

/// The folder the records are kept in, made private where it is missing.
fs::path made_records_dir() {
  base::file::make_dirs(records_dir(), 0700);
  return records_dir();
}

/// The folder the records are kept in, held: what is read and deleted there is the very file.
std::optional<base::file::FolderFd> records_folder() { return base::file::FolderFd::open_followed(records_dir()); }

/// The file `name` of `folder`, read as it is (never through a link) and no longer than a record
/// may be; `seen` gets its id. Nothing when it is not there or cannot be read so.
std::optional<std::string> read_kept(const base::file::FolderFd& folder, const std::string& name,
                                     std::optional<base::file::MadeId>& seen) {
  return base::file::read_small_if_exists_in(folder.get(), name,
                                             {.max_bytes = RECORD_MAX_BYTES, .follow_last_link = false}, &seen);
}

/// Deletes `name` of `folder` while it is still the file `seen` was read of: its device and inode,
/// and each mark both ids have (a later file may be given the same inode); else it is left.
void remove_if_still(const base::file::FolderFd& folder, const std::string& name,
                     const std::optional<base::file::MadeId>& seen) {
  const auto now = folder.made_id(name);
  if (seen && now && now->entry == seen->entry && (!seen->marked() || seen->proves(*now))) folder.remove(name, false);
}

Json entry_json(const PlacedFile& file) {
  return {{"path", file.path}, {"id", file.id}, {"size", file.size}, {"mtime_ns", file.mtime_ns}, {"ctime_ns", file.ctime_ns}};
}

std::optional<PlacedFile> read_entry(const Json& entry) {
  const Json* path = base::json::find(entry, "path");
  const Json* id = base::json::find(entry, "id");
  const Json* size = base::json::find(entry, "size");
  const Json* mtime = base::json::find(entry, "mtime_ns");
  const Json* ctime = base::json::find(entry, "ctime_ns");
  if (!path || !path->is_string() || !id || !id->is_string() || !size || !size->is_number_unsigned() || !mtime ||
      !mtime->is_number_integer() || !ctime || !ctime->is_number_integer()) {
    return std::nullopt;
  }
  return PlacedFile{path->get<std::string>(), id->get<std::string>(), size->get<std::uintmax_t>(),
                    mtime->get<std::int64_t>(), ctime->get<std::int64_t>()};
}

/// The record kept for `key` alone in `folder`; nothing when there is none or it cannot be read.
/// `seen` gets the id of the file read.
std::optional<PlacedFiles> read_record(const base::file::FolderFd& folder, std::string_view key,
                                       std::optional<base::file::MadeId>& seen) {
  try {
    const auto text = read_kept(folder, record_name(key), seen);
    if (!text) return std::nullopt;
    const Json doc = base::json::parse(*text);
    const Json* kept = base::json::find(doc, "key");
    const Json* folder = base::json::find(doc, "folder");
    const Json* files = base::json::find(doc, "files");
    // Another key of the same hash, or a damaged record: nothing is proven.
    if (!kept || *kept != Json(key) || !folder || !folder->is_string() || !files || !files->is_array()) {
      return std::nullopt;
    }
    PlacedFiles record{folder->get<std::string>(), {}, std::nullopt, {}};
    for (const auto& entry : *files) {
      auto file = read_entry(entry);
      if (!file) return std::nullopt;
      record.files.push_back(std::move(*file));
    }
    if (const Json* folders = base::json::find(doc, "folders")) {
      if (!folders->is_array()) return std::nullopt;
      record.folders.emplace();
      for (const auto& name : *folders) {
        if (!name.is_string()) return std::nullopt;
        record.folders->push_back(name.get<std::string>());
      }
    }
    if (const Json* ids = base::json::find(doc, "folder_ids"); ids && ids->is_object()) {
      for (const auto& [name, id] : ids->items()) {
        if (id.is_string()) record.folder_ids[name] = id.get<std::string>();
      }
    }
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// What a journal holds: the files placed, those about to be, and the folders made.
struct Journaled {
  std::string folder;
  std::map<std::string, PlacedFile> placed;
  std::map<std::string, PlacedFile> placing;
  std::vector<std::pair<std::string, std::string>> folders;  ///< name, id
  std::optional<base::file::MadeId> seen;  ///< the journal file read
};

/// The journal of `key` in `folder`; nothing when there is none, or it is another key's. A line
/// that cannot be read (one cut by a crash of the machine) is passed over.
std::optional<Journaled> read_journal(const base::file::FolderFd& folder, std::string_view key) {
  try {
    std::optional<base::file::MadeId> seen;
    const auto text = read_kept(folder, journal_name(key), seen);
    if (!text) return std::nullopt;
    Journaled out;
    out.seen = seen;
    bool first = true;
    for (const auto& line : base::text::split(*text, "\n")) {
      Json doc;
      try {
        doc = base::json::parse(line);
      } catch (const std::exception&) {
        continue;
      }
      if (first) {
        const Json* kept = base::json::find(doc, "key");
        const Json* folder = base::json::find(doc, "folder");
        if (!kept || *kept != Json(key) || !folder || !folder->is_string()) return std::nullopt;
        out.folder = folder->get<std::string>();
        first = false;
      } else if (const Json* placed = base::json::find(doc, "placed")) {
        if (auto file = read_entry(*placed)) out.placed[file->path] = std::move(*file);
      } else if (const Json* placing = base::json::find(doc, "placing")) {
        if (auto file = read_entry(*placing)) out.placing[file->path] = std::move(*file);
      } else if (const Json* made = base::json::find(doc, "made")) {
        const Json* id = base::json::find(doc, "id");
        if (made->is_string() && id && id->is_string()) out.folders.emplace_back(made->get<std::string>(), id->get<std::string>());
      }
    }
    if (first) return std::nullopt;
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
std::optional<PlacedFiles> folded(std::optional<PlacedFiles> record, const Journaled& journal) {
  if (record) record->journal = journal.seen;
  std::map<std::string, PlacedFile> files = journal.placed;
  for (const auto& [path, about] : journal.placing) {
    if (files.count(path) != 0) continue;
    if (auto now = still_there(base::path::text(journal.folder), about)) files.emplace(path, std::move(*now));
  }
  if (files.empty() && journal.folders.empty()) return record;
  if (!record || record->folder != journal.folder) {
    record = PlacedFiles{journal.folder, {}, std::vector<std::string>{}, {}, journal.seen};
  }
  std::erase_if(record->files, [&](const PlacedFile& file) { return files.count(file.path) != 0; });
  for (auto& [path, file] : files) record->files.push_back(std::move(file));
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
  struct stat st {};
  const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const auto id = file ? base::file::MadeId::of(fd) : std::nullopt;
  ::close(fd);
  if (!id) return std::nullopt;
  const auto ns = [](const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return PlacedFile{std::move(rel), base::file::made_id_text(*id), static_cast<std::uintmax_t>(st.st_size),
                    ns(st.st_mtim), ns(st.st_ctim)};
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
  Json files = Json::array();
  for (const auto& file : record.files) files.push_back(entry_json(file));
  Json doc = {{"key", key}, {"folder", record.folder}, {"files", std::move(files)}};
  if (record.folders) doc["folders"] = *record.folders;
  if (!record.folder_ids.empty()) doc["folder_ids"] = record.folder_ids;
  base::file::write_atomic(records_dir() / record_name(key), base::json::pretty(doc),
                           {.new_mode = 0600, .keep_mode = false, .make_parents = true, .dir_mode = 0700});
  if (!record.journal) return;
  if (const auto folder = records_folder()) remove_if_still(*folder, journal_name(key), *record.journal);
}

std::optional<PlacedFiles> placed_files(std::string_view key) {
  const auto folder = records_folder();
  if (!folder) return std::nullopt;
  std::optional<base::file::MadeId> seen;
  auto record = read_record(*folder, key, seen);
  if (const auto journal = read_journal(*folder, key)) return folded(std::move(record), *journal);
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
  if (fd_ >= 0) ::close(fd_);
}

void Journal::folder(const std::string& name, const std::string& id) noexcept {
  try {
    write(base::json::compact(Json{{"made", name}, {"id", id}}));
  } catch (const std::exception&) {
  }
}

void Journal::placing(const PlacedFile& file) noexcept {
  try {
    write(base::json::compact(Json{{"placing", entry_json(file)}}));
  } catch (const std::exception&) {
  }
}

void Journal::placed(const PlacedFile& file) noexcept {
  try {
    write(base::json::compact(Json{{"placed", entry_json(file)}}));
  } catch (const std::exception&) {
  }
}

void Journal::write(const std::string& line) noexcept {
  try {
    if (fd_ < 0) {
      made_records_dir();
      const auto held = records_folder();
      if (!held) return;
      // Never through a link, and emptied only once it is known to be a file of this folder's alone.
      const int fd = ::openat(held->get(), journal_name(key_).c_str(),
                              O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
      if (fd < 0) return;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return;
      }
      fd_ = fd;
      const std::string head = base::json::compact(Json{{"key", key_}, {"folder", folder_}}) + "\n";
      if (::write(fd_, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return;
    }
    // One write a line: a kill never leaves half of one.
    const std::string whole = line + "\n";
    [[maybe_unused]] const auto n = ::write(fd_, whole.data(), whole.size());
  } catch (const std::exception&) {
  }
}

std::string folder_level_name(std::size_t up) {
  if (up == 0) return ".";
  std::filesystem::path name = "..";
  for (std::size_t i = 1; i < up; ++i) name /= "..";
  return name.string();
}

}  // namespace state::downloads

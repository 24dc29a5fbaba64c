#include "service/datasets/metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/private_dir.h"
#include "base/temp.h"
#include "base/project_files.h"
#include "base/text.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace service::datasets {

namespace fs = std::filesystem;

struct HeldMetadata {
  enum class Kind { None, File, Link };
  Kind kind = Kind::None;
  std::string text;  ///< the file's bytes, or the link's target
  mode_t mode = 0644;
};

namespace {

using Held = HeldMetadata;

using base::text::fnv1a_hex;

std::string_view kind_name(Held::Kind kind) {
  switch (kind) {
    case Held::Kind::None:
      return "none";
    case Held::Kind::Link:
      return "link";
    case Held::Kind::File:
      break;
  }
  return "file";
}

base::Json to_record(const fs::path& file, const Held& held, std::string_view placed) {
  return {{"path", file.string()},
          {"kind", kind_name(held.kind)},
          {"mode", held.mode},
          {"text", held.text},
          {"placed", placed}};
}

Held from_record(const base::Json& record) {
  Held held;
  const std::string kind = record.value("kind", "");
  held.kind = kind == "link" ? Held::Kind::Link : kind == "none" ? Held::Kind::None : Held::Kind::File;
  held.text = record.value("text", "");
  held.mode = static_cast<mode_t>(record.value("mode", 0644));
  return held;
}

/// The user's file is read as any document of theirs is: capped, never through a link, and
/// without blocking on a FIFO.
constexpr base::file::SmallFile USER_FILE{.max_bytes = base::PROJECT_DOCUMENT_MAX_BYTES, .follow_last_link = false};
/// A record in upload-backups/: tovrin writes them, but a file there may be anything by now.
constexpr base::file::SmallFile RECORD_FILE{.max_bytes = BACKUP_RECORD_MAX_BYTES, .follow_last_link = false};

/// The target of the link at `file`, or nothing when no link can be read there.
std::optional<std::string> link_target(const fs::path& file) {
  std::error_code ec;
  auto target = fs::read_symlink(file, ec);
  if (ec) return std::nullopt;
  return target.string();
}

/// What is at the file's place before an upload; the user's file must be UTF-8 text no longer
/// than USER_FILE allows, or it is refused before anything is written.
Held read_held(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return Held{};
    base::throw_os_error("Cannot read " + file.string(), errno);
  }
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    auto target = fs::read_symlink(file, ec);
    if (ec) base::throw_os_error("Cannot read " + file.string(), ec.value());
    return Held{Held::Kind::Link, target.string(), 0};
  }
  if (!S_ISREG(st.st_mode)) throw base::OsError(file.string() + " is not a file", EISDIR);
  Held held{Held::Kind::File, base::file::read_small(file, USER_FILE), static_cast<mode_t>(st.st_mode & 07777)};
  base::text::require_utf8(held.text);
  return held;
}

/// Whether `file` is what `held` says was there, told without reading it into memory.
bool holds(const fs::path& file, const Held& held) {
  switch (held.kind) {
    case Held::Kind::None: {
      struct stat st {};
      return ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
    }
    case Held::Kind::Link:
      return link_target(file) == held.text;
    case Held::Kind::File:
      break;
  }
  return base::file::compare_file(file, held.text, /*follow_last_link=*/false) == base::file::Holding::Same;
}

/// What is at a placement's file now, next to the bytes the placement wrote there.
enum class Found { Gone, Placed, Other };

Found look(const fs::path& file, std::string_view placed) noexcept {
  // A link at the file's place is never what a placement wrote.
  switch (base::file::compare_file(file, placed, /*follow_last_link=*/false)) {
    case base::file::Holding::Same:
      return Found::Placed;
    case base::file::Holding::Gone:
      return Found::Gone;
    case base::file::Holding::Other:
    case base::file::Holding::Unreadable:
      break;
  }
  return Found::Other;  // not shown to be ours
}

std::function<void()>& before_link_rename() {
  static std::function<void()> hook;
  return hook;
}

/// Puts the link `target` at `file` while `untouched` says the file may still be replaced. The
/// link is made in a scratch folder beside the file (same file system, so the rename is atomic):
/// a link cannot be locked, but the folder is, and the record of what tovrin made names it, so
/// a kill before the rename leaves nothing the next upload's sweep does not take.
bool put_link_over(const fs::path& file, const std::string& target, const std::function<bool()>& untouched) {
  base::file::PrivateDir scratch(file.parent_path(), std::string(PUT_BACK_SCRATCH_PREFIX));
  const fs::path link = scratch.path() / file.filename();
  if (::symlink(target.c_str(), link.c_str()) != 0) base::throw_os_error("Cannot write " + file.string(), errno);
  scratch.own(link);
  if (before_link_rename()) before_link_rename()();
  // Right before the rename, so a save landing meanwhile is kept.
  if (!untouched()) return false;
  if (::rename(link.c_str(), file.c_str()) != 0) base::throw_os_error("Cannot write " + file.string(), errno);
  // The link's name made durable, as every commit of a Temp makes its file's.
  base::file::sync_folder(file.parent_path());
  return true;
}

/// Writes `held` back at `file` — the bytes with their mode, the link, or nothing — but only
/// while the file is still the bytes a placement wrote (`placed`) or gone. tovrin overwrites or
/// removes only what it can show it made: anything else there was written by the user since and
/// stays. Looked at again right before the rename (or the unlink), so a save landing meanwhile
/// is kept too. Returns false when the file was left as the user has it.
bool put_back_over(const fs::path& file, const Held& held, std::string_view placed) {
  auto untouched = [&] { return look(file, placed) != Found::Other; };
  switch (held.kind) {
    case Held::Kind::None: {
      const Found found = look(file, placed);
      if (found == Found::Other) return false;
      if (found == Found::Placed) ::unlink(file.c_str());  // already gone is fine
      return true;
    }
    case Held::Kind::File:
      return base::file::write_atomic(file, held.text,
                                      {.new_mode = held.mode, .keep_mode = false, .only_if = untouched});
    case Held::Kind::Link:
      return put_link_over(file, held.text, untouched);
  }
  return true;
}

/// The text a record says its placement wrote; nothing for a record that does not say.
std::optional<std::string> placed_text(const base::Json& record) {
  const auto placed = record.find("placed");
  if (placed == record.end() || !placed->is_string()) return std::nullopt;
  return placed->get<std::string>();
}

std::string told_put_back(const fs::path& file, const Held& held) {
  return held.kind == Held::Kind::None ? "Removed " + file.string() + ", left by an upload that did not finish"
                                       : "Put back " + file.string() + " from an upload that did not finish";
}

/// Moves a record out of the way of the next placement under a name of its own, taken
/// exclusively: a copy of a user's file kept by an earlier recovery is never written over.
fs::path keep_aside(const fs::path& backup) {
  const std::string stem = backup.stem().string();
  for (int n = 1;; ++n) {
    std::string name = stem + ".earlier";
    if (n > 1) name.append("-").append(std::to_string(n));  // no temporary: g++ 12 -O3 warns of one wrongly
    const fs::path aside = backup.parent_path() / (name + ".json");
    if (::link(backup.c_str(), aside.c_str()) == 0) {
      ::unlink(backup.c_str());
      return aside;
    }
    if (errno != EEXIST) base::throw_os_error("Cannot keep " + backup.string(), errno);
  }
}

/// Undoes what an upload that never finished (a crash, a kill) left, from its record at
/// `backup`: the generated file goes, and what was there before comes back. A file that is no
/// longer the generated one was written since, by the user: it stays, and the copy the record
/// held of an earlier file is kept aside. Returns whether there was a record.
bool recover_leftover(const fs::path& file, const fs::path& backup) {
  try {
    auto bytes = base::file::read_small_if_exists(backup, RECORD_FILE);
    if (!bytes) return false;
    auto record = base::json::parse(*bytes);
    if (record.at("path").get<std::string>() != file.string()) return false;  // another folder's
    const Held held = from_record(record);
    const auto placed = placed_text(record);
    if (placed && look(file, *placed) == Found::Placed && put_back_over(file, held, *placed)) {
      ui::warn(told_put_back(file, held));
    } else if (held.kind != Held::Kind::None && !holds(file, held)) {
      const fs::path earlier = keep_aside(backup);
      ui::warn("Kept " + file.string() + " as it is: it changed after an upload that did not finish. The file that "
               "upload had set aside is kept at " + earlier.string());
      return true;
    }
  } catch (const std::exception& e) {
    throw base::OsError("A copy of " + file.string() + " kept by an earlier upload could not be put back (" +
                        e.what() + "); it is at " + backup.string());
  }
  ::unlink(backup.c_str());
  return true;
}

/// The lock of a folder's placement, beside its record; their folder is made when missing.
fs::path lock_path(const fs::path& backup) {
  base::file::make_dirs(backup.parent_path(), 0700);
  return fs::path(backup).replace_extension(".lock");
}

/// A generated file that no record of its own folder accounts for: a killed upload of another
/// folder left it, and that folder was moved or copied here since. Its bytes are the text a
/// record says it placed, which shows it is ours: it is never taken for the user's file. When
/// the record's own folder no longer holds it (the folder moved), what the record kept comes
/// back here; otherwise it was a copy, so it goes and the warning names where the user's file is
/// kept. Records of uploads still running are left alone. Returns whether such a file was found.
bool recover_carried_leftover(const fs::path& file, const fs::path& own_backup) {
  std::string now;
  try {
    auto bytes = base::file::read_small_if_exists(file, USER_FILE);
    if (!bytes) return false;
    now = std::move(*bytes);
  } catch (const base::OsError&) {
    return false;  // longer than any text a placement writes, a link, or unreadable: not ours
  }
  struct TakenLock {
    explicit TakenLock(const fs::path& path) : lock(base::file::LockFile::try_take(path)) {}
    base::file::LockFile lock;
  };
  struct Carried {
    fs::path record;
    Held held;
    bool moved;  ///< its own folder no longer holds the generated file
  };
  std::list<TakenLock> locks;  // held until the records are dealt with
  std::vector<Carried> found;
  std::error_code ec;
  for (fs::directory_iterator it(own_backup.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path record_path = it->path();
    if (record_path == own_backup || record_path.extension() != ".json") continue;
    auto read_record = [&]() -> std::optional<base::Json> {
      try {
        auto bytes = base::file::read_small_if_exists(record_path, RECORD_FILE);
        if (!bytes) return std::nullopt;
        auto record = base::json::parse(*bytes);
        if (!record.is_object() || !record.contains("path") || !record["path"].is_string()) return std::nullopt;
        if (placed_text(record) != now) return std::nullopt;
        return record;
      } catch (const std::exception&) {
        return std::nullopt;  // not a record of ours
      }
    };
    auto record = read_record();
    if (!record) continue;
    const fs::path origin = (*record)["path"].get<std::string>();
    // A folder's own record is locked while its upload runs; a copy kept aside has no upload.
    if (record_path.filename() == fnv1a_hex(origin.string()) + ".json") {
      if (!locks.emplace_back(lock_path(record_path)).lock.owns()) {
        locks.pop_back();
        continue;
      }
      record = read_record();  // it may have been dealt with before the lock was ours
      if (!record) continue;
    }
    found.push_back({record_path, from_record(*record), origin == file || look(origin, now) != Found::Placed});
  }
  if (found.empty()) return false;
  std::vector<const Carried*> moved;
  for (const auto& c : found) {
    if (c.moved) moved.push_back(&c);
  }
  if (moved.size() == 1) {
    if (put_back_over(file, moved[0]->held, now)) {
      ui::warn(told_put_back(file, moved[0]->held));
      ::unlink(moved[0]->record.c_str());
    }
    return true;
  }
  // No single folder it came from: it goes, and the records stay for their own folders.
  if (!put_back_over(file, Held{}, now)) return true;
  std::string line = "Removed " + file.string() + ", left by an upload that did not finish";
  std::vector<std::string> kept;
  for (const auto& c : found) {
    if (c.held.kind != Held::Kind::None) kept.push_back(c.record.string());
  }
  if (kept.size() == 1) {
    line += ". The file that upload had set aside is kept at " + kept[0];
  } else if (!kept.empty()) {
    line += ". The files those uploads had set aside are kept at " + base::text::join(kept, ", ");
  }
  ui::warn(line);
  return true;
}

}  // namespace

std::string dataset_metadata_text(std::string_view title, std::string_view ref) {
  base::Json record = {{"title", title}, {"id", ref}, {"licenses", base::Json::array({{{"name", "other"}}})}};
  return base::json::pretty(record);
}

fs::path MetadataPlacement::backup_path(const fs::path& folder) {
  fs::path file = base::path::resolve(folder) / DATASET_METADATA_FILE;
  return state::identity::config_dir() / "upload-backups" / (fnv1a_hex(file.string()) + ".json");
}

MetadataPlacement::MetadataPlacement(const fs::path& folder, std::string_view text)
    : file_(base::path::resolve(folder) / DATASET_METADATA_FILE),
      backup_(backup_path(folder)),
      lock_(lock_path(backup_)),
      placed_(text) {
  // Bounded as the user's file is, so that the record of both always reads back.
  if (placed_.size() > base::PROJECT_DOCUMENT_MAX_BYTES) {
    throw base::ValueError("The generated " + std::string(DATASET_METADATA_FILE) + " is longer than " +
                           std::to_string(base::PROJECT_DOCUMENT_MAX_BYTES) + " bytes");
  }
  // The lock is ours: whatever a placement in this folder left was left by a killed process.
  base::file::remove_orphan_temps(file_.parent_path(), {std::string(DATASET_METADATA_FILE)});
  base::file::remove_orphan_dirs(file_.parent_path(), PUT_BACK_SCRATCH_PREFIX);
  base::file::remove_orphan_temps(backup_.parent_path(), {backup_.filename().string()});
  recover_leftover(file_, backup_);
  recover_carried_leftover(file_, backup_);
  held_ = std::make_unique<HeldMetadata>(read_held(file_));
  // Written even when nothing was there, so that a generated file left by a kill is known as ours.
  base::file::write_atomic(backup_, base::json::pretty(to_record(file_, *held_, text)),
                           {.new_mode = 0600, .keep_mode = false});
  try {
    // Atomic: a failure part-way leaves the user's file whole.
    base::file::write_atomic(file_, text, {.keep_mode = false});
  } catch (...) {
    ::unlink(backup_.c_str());
    throw;
  }
}

MetadataPlacement::~MetadataPlacement() {
  if (restored_) return;
  try {
    restore();
  } catch (...) {
    // The copy outside the folder stays; the next upload of this folder puts it back.
  }
}

void MetadataPlacement::restore() {
  if (restored_) return;
  restored_ = true;
  bool put = false;
  try {
    put = put_back_over(file_, *held_, placed_);
  } catch (const std::exception& e) {
    throw base::OsError("Could not put back your " + std::string(DATASET_METADATA_FILE) + " in " +
                        file_.parent_path().string() + " (" + e.what() + "); a copy is kept at " + backup_.string());
  }
  // A save made during the upload is the user's newest: it wins over the file kept from before.
  ::unlink(backup_.c_str());
  if (!put) {
    std::string line(DATASET_METADATA_FILE);
    line += " in " + file_.parent_path().string();
    line += " changed during the upload: kept your version as it is.";
    ui::warn(line);
  }
}

namespace detail {

bool restore_abandoned_placement(const fs::path& folder) {
  const fs::path file = base::path::resolve(folder) / DATASET_METADATA_FILE;
  const fs::path backup = MetadataPlacement::backup_path(folder);
  auto lock = base::file::LockFile::try_take(lock_path(backup));
  if (!lock.owns()) return false;
  const bool own = recover_leftover(file, backup);
  return recover_carried_leftover(file, backup) || own;
}

std::function<void()> set_before_link_rename(std::function<void()> hook) {
  return std::exchange(before_link_rename(), std::move(hook));
}

}  // namespace detail

}  // namespace service::datasets

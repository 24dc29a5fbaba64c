#include "service/datasets/metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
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

std::string fnv1a_hex(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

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

/// What is at `file` now, as it would be held (the bytes need not be text yet); nothing for a
/// folder or a special file.
std::optional<Held> current_state(const fs::path& file) {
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
  if (S_ISREG(st.st_mode)) return Held{Held::Kind::File, base::file::read(file), static_cast<mode_t>(st.st_mode & 07777)};
  return std::nullopt;
}

/// What is at the file's place before an upload; the user's file must be UTF-8 text.
Held read_held(const fs::path& file) {
  auto held = current_state(file);
  if (!held) throw base::OsError(file.string() + " is not a file", EISDIR);
  base::text::require_utf8(held->text);
  return *held;
}

bool same_state(const Held& a, const Held& b) { return a.kind == b.kind && a.text == b.text; }

/// Writes `held` back at `file`: the bytes with their mode, or the link (swapped in atomically).
void put_back(const fs::path& file, const Held& held) {
  switch (held.kind) {
    case Held::Kind::None:
      ::unlink(file.c_str());  // already gone is fine
      return;
    case Held::Kind::File:
      base::file::write_atomic(file, held.text, {.new_mode = held.mode, .keep_mode = false});
      return;
    case Held::Kind::Link: {
      fs::path tmp = base::file::temp_name_beside(file);
      if (::symlink(held.text.c_str(), tmp.c_str()) != 0) base::throw_os_error("Cannot write " + file.string(), errno);
      if (::rename(tmp.c_str(), file.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        base::throw_os_error("Cannot write " + file.string(), err);
      }
      return;
    }
  }
}

/// Undoes what an upload that never finished (a crash, a kill) left, from its record at
/// `backup`: the generated file goes, and what was there before comes back. A file that is no
/// longer the generated one was written since, by the user: it stays, and the copy the record
/// held of an earlier file is kept aside. Returns whether there was a record.
bool recover_leftover(const fs::path& file, const fs::path& backup) {
  auto bytes = base::file::read_if_exists(backup);
  if (!bytes) return false;
  try {
    auto record = base::json::parse(*bytes);
    if (record.at("path").get<std::string>() != file.string()) return false;  // another folder's
    const Held held = from_record(record);
    const auto placed = record.find("placed");
    const auto now = current_state(file);
    if (placed == record.end() || (now && same_state(*now, {Held::Kind::File, placed->get<std::string>(), 0}))) {
      put_back(file, held);
      ui::warn(held.kind == Held::Kind::None ? "Removed " + file.string() + ", left by an upload that did not finish"
                                             : "Put back " + file.string() + " from an upload that did not finish");
    } else if (held.kind != Held::Kind::None && !(now && same_state(*now, held))) {
      fs::path earlier = fs::path(backup).replace_extension(".earlier.json");
      if (::rename(backup.c_str(), earlier.c_str()) != 0) base::throw_os_error("Cannot keep " + backup.string(), errno);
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
      lock_(lock_path(backup_)) {
  // The lock is ours: whatever a placement in this folder left was left by a killed process.
  base::file::remove_orphan_temps(file_.parent_path(), {std::string(DATASET_METADATA_FILE)});
  base::file::remove_orphan_temps(backup_.parent_path(), {backup_.filename().string()});
  recover_leftover(file_, backup_);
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
  try {
    put_back(file_, *held_);
  } catch (const std::exception& e) {
    throw base::OsError("Could not put back your " + std::string(DATASET_METADATA_FILE) + " in " +
                        file_.parent_path().string() + " (" + e.what() + "); a copy is kept at " + backup_.string());
  }
  ::unlink(backup_.c_str());
}

namespace detail {

bool restore_abandoned_placement(const fs::path& folder) {
  const fs::path file = base::path::resolve(folder) / DATASET_METADATA_FILE;
  const fs::path backup = MetadataPlacement::backup_path(folder);
  auto lock = base::file::LockFile::try_take(lock_path(backup));
  return lock.owns() && recover_leftover(file, backup);
}

}  // namespace detail

}  // namespace service::datasets

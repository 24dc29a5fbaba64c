#include "service/dataset_metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/file.h"
#include "base/json.h"
#include "base/path.h"
#include "base/text.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace service {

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

Held read_held(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    base::throw_os_error("Cannot read " + file.string(), errno);
  }
  Held held;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    auto target = fs::read_symlink(file, ec);
    if (ec) base::throw_os_error("Cannot read " + file.string(), ec.value());
    held = {Held::Kind::Link, target.string(), 0};
  } else if (S_ISREG(st.st_mode)) {
    held = {Held::Kind::File, base::file::read(file), static_cast<mode_t>(st.st_mode & 07777)};
  } else {
    throw base::OsError(file.string() + " is not a file", EISDIR);
  }
  base::text::require_utf8(held.text);
  return held;
}

base::Json to_record(const fs::path& file, const Held& held) {
  return {{"path", file.string()},
          {"kind", held.kind == Held::Kind::Link ? "link" : "file"},
          {"mode", held.mode},
          {"text", held.text}};
}

Held from_record(const base::Json& record) {
  Held held;
  held.kind = record.value("kind", "") == "link" ? Held::Kind::Link : Held::Kind::File;
  held.text = record.at("text").get<std::string>();
  held.mode = static_cast<mode_t>(record.value("mode", 0644));
  return held;
}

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

/// A copy kept by an upload that never finished (a crash, a kill) goes back first.
void recover_leftover(const fs::path& file, const fs::path& backup) {
  auto bytes = base::file::read_if_exists(backup);
  if (!bytes) return;
  try {
    auto record = base::json::parse(*bytes);
    if (record.at("path").get<std::string>() != file.string()) return;  // another folder's
    put_back(file, from_record(record));
  } catch (const std::exception& e) {
    throw base::OsError("A copy of " + file.string() + " kept by an earlier upload could not be put back (" +
                        e.what() + "); it is at " + backup.string());
  }
  ::unlink(backup.c_str());
  ui::warn("Put back " + file.string() + " from an upload that did not finish");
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
    : file_(base::path::resolve(folder) / DATASET_METADATA_FILE), backup_(backup_path(folder)) {
  recover_leftover(file_, backup_);
  held_ = std::make_unique<HeldMetadata>(read_held(file_));
  if (held_->kind != Held::Kind::None) {
    base::file::write_atomic(backup_, base::json::pretty(to_record(file_, *held_)),
                             {.new_mode = 0600, .keep_mode = false, .make_parents = true, .dir_mode = 0700});
  }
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
    if (held_->kind == Held::Kind::None) return;
    throw base::OsError("Could not put back your " + std::string(DATASET_METADATA_FILE) + " in " +
                        file_.parent_path().string() + " (" + e.what() + "); a copy is kept at " + backup_.string());
  }
  if (held_->kind != Held::Kind::None) ::unlink(backup_.c_str());
}

}  // namespace service

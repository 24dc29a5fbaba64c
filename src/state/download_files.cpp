#include "state/download_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <system_error>

#include "base/file.h"
#include "base/json.h"
#include "base/made_record.h"
#include "base/text.h"
#include "state/identity.h"

namespace state::downloads {

namespace fs = std::filesystem;
using base::Json;

namespace {

fs::path record_path(std::string_view key) {
  return identity::config_dir() / "downloads" / (base::text::fnv1a_hex(key) + ".json");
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

void keep_placed_files(std::string_view key, const PlacedFiles& record) {
  Json files = Json::array();
  for (const auto& file : record.files) {
    files.push_back({{"path", file.path}, {"id", file.id}, {"size", file.size}, {"mtime_ns", file.mtime_ns}, {"ctime_ns", file.ctime_ns}});
  }
  Json doc = {{"key", key}, {"folder", record.folder}, {"files", std::move(files)}};
  if (record.folders) doc["folders"] = *record.folders;
  base::file::write_atomic(record_path(key), base::json::pretty(doc),
                           {.new_mode = 0600, .keep_mode = false, .make_parents = true, .dir_mode = 0700});
}

std::optional<PlacedFiles> placed_files(std::string_view key) {
  try {
    const auto text = base::file::read_if_exists(record_path(key));
    if (!text) return std::nullopt;
    const Json doc = base::json::parse(*text);
    const Json* kept = base::json::find(doc, "key");
    const Json* folder = base::json::find(doc, "folder");
    const Json* files = base::json::find(doc, "files");
    // Another key of the same hash, or a damaged record: nothing is proven.
    if (!kept || *kept != Json(key) || !folder || !folder->is_string() || !files || !files->is_array()) {
      return std::nullopt;
    }
    PlacedFiles record{folder->get<std::string>(), {}, std::nullopt};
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
    return record;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void forget_placed_files(std::string_view key) noexcept {
  try {
    std::error_code ec;
    fs::remove(record_path(key), ec);
  } catch (const std::exception&) {
  }
}

}  // namespace state::downloads

#include "service/datasets/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "base/error.h"
#include "base/file.h"
#include "base/folder_fd.h"
#include "base/made_record.h"
#include "base/exit.h"
#include "base/path.h"
#include "base/private_dir.h"
#include "base/python_text.h"
#include "kaggle/archive.h"
#include "service/client_cache.h"
#include "service/datasets/list.h"
#include "service/datasets/refs.h"
#include "service/datasets/unpack.h"
#include "service/failures.h"
#include "state/download_files.h"
#include "state/paths.h"
#include "ui/messages.h"

namespace service::datasets {

namespace fs = std::filesystem;

namespace {

/// The form our client takes: "owner/slug" or "owner/slug/N".
std::string client_ref(const DatasetRef& ref) {
  return ref.version ? ref.owner_slug() + "/" + *ref.version : ref.owner_slug();
}

/// The regular files below `dir` as a download's record names them, relative to `dir`.
std::vector<state::downloads::PlacedFile> files_in(const fs::path& dir) {
  std::vector<state::downloads::PlacedFile> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (auto file = state::downloads::placed_file(it->path(), it->path().lexically_relative(dir).string())) {
      found.push_back(std::move(*file));
    }
  }
  return found;
}

/// `before` as it is now in the folder `root` (read through the folders below it, opened without
/// following a link), moved there: a move changes a file's status time. Nothing when the file
/// there is another.
std::optional<state::downloads::PlacedFile> landed(const base::file::FolderFd& root,
                                                   const state::downloads::PlacedFile& before) {
  const fs::path rel(before.path);
  std::optional<base::file::FolderFd> below;
  const base::file::FolderFd* in = &root;
  for (auto part = rel.begin(); std::next(part) != rel.end(); ++part) {
    below = in->child(part->string());
    if (!below) return std::nullopt;
    in = &*below;
  }
  auto now = state::downloads::placed_file_in(in->get(), rel.filename().string(), before.path);
  if (!now || now->id != before.id) return std::nullopt;
  return now;
}

void report_refused(const std::vector<kaggle::archive::RefusedEntry>& refused) {
  for (const auto& entry : refused) {
    ui::warn("Skipped archive entry " + base::python::repr(entry.name) + ": " + entry.reason);
  }
}

}  // namespace

bool is_download_scratch(std::string_view name) {
  return base::file::is_private_dir_name(name, DOWNLOAD_SCRATCH_PREFIX);
}

base::Json to_json(const DatasetFileRow& row) { return {{"name", row.name}, {"size", row.size}}; }

namespace detail {

DatasetFileListing dataset_files(kaggle::Client& client, std::string_view owner_slug) {
  const auto ref = require_dataset_ref(owner_slug);
  DatasetFileListing listing;
  std::set<std::string> names;   // a dataset holds one file of a name
  std::set<std::string> tokens;  // a token handed out again leads back to a page already read
  std::string token;
  for (int pages = 1;; ++pages) {
    auto page = client.dataset_list_files(client_ref(ref), token);
    if (!page.error_message.empty()) {
      throw service::ListingRefused(std::string(owner_slug), page.error_message);
    }
    bool new_file = false;
    for (const auto& file : page.files) {
      if (!names.insert(file.name).second) continue;
      listing.rows.push_back({file.name, fmt_size(file.total_bytes)});
      new_file = true;
    }
    token = page.next_page_token;
    if (token.empty() || page.files.empty() || pages > DATASET_FILES_MAX_PAGES) break;
    if (!new_file || !tokens.insert(token).second) {
      listing.repeated = true;
      break;
    }
  }
  return listing;
}

}  // namespace detail

DatasetFileListing dataset_files(std::string_view owner_slug) {
  require_dataset_ref(owner_slug);  // refused before any sign-in
  return detail::dataset_files(*get_client(), owner_slug);
}

fs::path default_dataset_dest(std::string_view owner_slug) {
  auto ref = require_dataset_ref(owner_slug);
  fs::path dest = state::paths::effective_datasets_dir() / ref.owner / ref.slug;
  // Every form of a version ("3", "versions/3", "versions/03") is the one folder.
  if (ref.version) dest = dest / "versions" / *ref.version;
  return dest;
}

namespace detail {

std::vector<std::string> files_under(const fs::path& dest, const std::vector<fs::path>& others) {
  std::vector<base::file::EntryId> other_ids;
  for (const auto& folder : others) {
    if (auto id = base::file::folder_id(folder)) other_ids.push_back(*id);
  }
  std::vector<fs::path> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(dest, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Another download's scratch folder (still running, or killed) holds no file of the dataset.
    if (it.depth() == 0 && is_download_scratch(it->path().filename().string())) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code kind;
    if (!other_ids.empty() && !it->is_symlink(kind) && it->is_directory(kind)) {
      const auto id = base::file::folder_id(it->path());
      if (id && std::find(other_ids.begin(), other_ids.end(), *id) != other_ids.end()) {
        it.disable_recursion_pending();  // another download's
      }
      continue;
    }
    if (fs::is_regular_file(it->path(), kind)) found.push_back(it->path().lexically_relative(dest));
  }
  std::sort(found.begin(), found.end());
  const std::string root = base::path::text(dest);
  std::vector<std::string> out;
  out.reserve(found.size());
  for (const auto& rel : found) out.push_back(root == "." ? rel.string() : (fs::path(root) / rel).string());
  return out;
}

namespace {

/// Whether the regular files at `a` and `b` (links not followed) hold the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(a, ec)) || !fs::is_regular_file(fs::symlink_status(b, ec)) ||
      fs::file_size(a, ec) != fs::file_size(b, ec) || ec) {
    return false;
  }
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::array<char, 65536> buf_a{}, buf_b{};
  while (in_a && in_b) {
    in_a.read(buf_a.data(), buf_a.size());
    in_b.read(buf_b.data(), buf_b.size());
    if (in_a.gcount() != in_b.gcount() || !std::equal(buf_a.begin(), buf_a.begin() + in_a.gcount(), buf_b.begin())) {
      return false;
    }
  }
  return in_a.eof() && in_b.eof();
}

/// What a download does with the files of `dest` in its way.
struct Proven {
  detail::Replaceable replace;  ///< replaced, each by the id it was proven with
  std::set<fs::path> same;      ///< holding the very bytes they would be replaced by: left as they are
};

/// The files of `landing` (by their relative names, unpacked at `from`) that `dest` (open as
/// `dir`) holds other entries at: each one `may_replace` accepts, as it is read through the folder
/// it is in, is replaced, and only while it is that very file; one holding the very bytes of
/// the download's file is left as it is; any other, and a folder where a file goes or anything
/// but a folder where a folder goes, ends the download before anything in `dest` changes.
Proven proven_replaceable(const DatasetRef& ref, const base::file::FolderFd& dir, const fs::path& dest,
                          const fs::path& from, const std::vector<state::downloads::PlacedFile>& landing,
                          const MayReplace& may_replace) {
  Proven proven;
  std::set<std::string> refused;
  for (const auto& file : landing) {
    const auto there = detail::in_the_way(dir, dest, file.path);
    if (!there) continue;
    // The id the proof read: a file swapped in after it is not the one proven.
    const auto id = there->now ? base::file::made_id_from_text(there->now->id) : std::nullopt;
    if (id && may_replace(*there->now)) {
      proven.replace.emplace(file.path, *id);
    } else if (there->file && same_bytes(there->path, from / file.path)) {
      // Nothing is lost, and nothing proves it the download's: it stays, and is not counted.
      proven.same.insert(file.path);
    } else {
      refused.insert(there->path.string());
    }
  }
  if (!refused.empty()) {
    throw FilesInTheWay(ref.text(), dest.string(), std::vector<std::string>(refused.begin(), refused.end()));
  }
  return proven;
}

/// The folder at `path`, held from here on; a base::OsError when it cannot be opened.
base::file::FolderFd held(std::optional<base::file::FolderFd> opened, const fs::path& path) {
  if (opened) return std::move(*opened);
  const int err = errno != 0 ? errno : ENOENT;
  throw base::OsError("Cannot open " + path.string() + ": " + std::strerror(err), err);
}

/// download_dataset's fetching and unpacking; `moving` is set once files begin to move into
/// `dest`, where a failure may leave some of them moved. `placed` gets the files it put in
/// `dest`, `folders` those it made, and `kept_out` the files something in `dest` kept out as
/// they were moved in.
void fetch_into(kaggle::Client& client, const DatasetRef& ref, const fs::path& dest, bool unzip, bool& moving,
                std::vector<state::downloads::PlacedFile>& placed, std::vector<std::string>& folders,
                std::vector<kaggle::archive::RefusedEntry>& kept_out, const Placing& placing) {
  detail::NewFolders made(dest);
  folders = made.made_names();
  base::file::remove_orphan_dirs(dest, DOWNLOAD_SCRATCH_PREFIX);
  // The folder chosen is held from here on (a link there is the user's choice, followed once):
  // every file in it is looked at, and every file moved in, through it and the folders opened
  // below it, never through a path looked up again.
  errno = 0;
  const base::file::FolderFd root = held(base::file::FolderFd::open_followed(dest), dest);
  const MayReplace& may_replace = placing.may_replace;
  {
    // The archive lands in a private folder of its own, so that it can never collide with (or
    // be overwritten by) a file of the dataset, and never stays behind half-written. It is
    // unpacked there too: the folder's files are replaced only once the whole archive is out.
    // What lands in it is recorded as the download's own as it lands: a sweep after a kill
    // takes that, and leaves anything someone else put there.
    base::file::PrivateDir scratch(dest, std::string(DOWNLOAD_SCRATCH_PREFIX));
    errno = 0;
    const base::file::FolderFd scratch_dir = held(root.child(scratch.path().filename().string()), scratch.path());
    fs::path zip = client.dataset_download_files(client_ref(ref), scratch.path());
    scratch.own(zip);
    if (unzip) {
      fs::path unpacked = scratch.path() / "unpacked";
      base::file::make_dirs(unpacked);
      scratch.own(unpacked);
      auto own = [&scratch](const fs::path& written) { scratch.own(written); };
      report_refused(kaggle::archive::extract_zip(zip, unpacked, own).refused);
      errno = 0;
      const base::file::FolderFd unpacked_dir = held(scratch_dir.child("unpacked"), unpacked);
      // Moved, each file stays the one written (its identity): a refused one finds another in its place.
      const auto unpacked_files = files_in(unpacked);
      std::optional<Proven> proven;
      if (may_replace) proven = proven_replaceable(ref, root, dest, unpacked, unpacked_files, may_replace);
      moving = true;
      std::vector<fs::path> made_below;
      kept_out = detail::move_into(unpacked_dir, root, dest,
                                   {.replaceable = proven ? &proven->replace : nullptr,
                                    .left = proven ? &proven->same : nullptr,
                                    .made = &made_below,
                                    .exchanged = placing.exchanged});
      for (const auto& dir : made_below) folders.push_back(dir.string());
      for (const auto& file : unpacked_files) {
        if (auto now = landed(root, file)) placed.push_back(std::move(*now));
      }
    } else {
      const std::string name = zip.filename().string();
      const auto file = state::downloads::placed_file(zip, name);
      if (may_replace && file) {
        const auto proven = proven_replaceable(ref, root, dest, scratch.path(), {*file}, may_replace);
        if (!proven.same.empty()) return made.keep();  // the very archive is there already
        moving = true;
        if (!detail::place_file(scratch_dir, root, dest, name, name, proven.replace, placing.exchanged)) {
          throw FilesInTheWay(ref.text(), dest.string(), {(dest / name).string()});
        }
      } else if (const int err = scratch_dir.rename(name, root, name, 0); err != 0) {
        throw base::OsError("Cannot move the archive to " + (dest / name).string() + ": " + std::strerror(err), err);
      }
      if (auto now = file ? landed(root, *file) : std::nullopt) placed = {std::move(*now)};
    }
  }
  made.keep();
}

}  // namespace

std::vector<std::string> download_dataset(kaggle::Client& client, std::string_view owner_slug, const fs::path& dest,
                                           bool unzip, const std::vector<fs::path>& others, const Placing& placing) {
  const auto ref = require_dataset_ref(owner_slug);
  bool moving = false;
  std::vector<state::downloads::PlacedFile> moved;
  std::vector<std::string> made;
  std::vector<kaggle::archive::RefusedEntry> kept_out;
  try {
    fetch_into(client, ref, dest, unzip, moving, moved, made, kept_out, placing);
  } catch (const base::OsError& e) {
    // The scratch folder and the folders made for the download are gone again by now.
    if (moving || !base::is_disk_full(e.error_number())) throw;
    throw DiskFull(std::string(owner_slug), dest.string());
  }
  if (placing.kept_out) {
    for (const auto& entry : kept_out) placing.kept_out->push_back((dest / entry.name).string());
  } else {
    report_refused(kept_out);
  }
  if (placing.placed) *placing.placed = std::move(moved);
  if (placing.folders) *placing.folders = std::move(made);
  return files_under(dest, others);
}

}  // namespace detail

std::vector<std::string> download_dataset(std::string_view owner_slug, const fs::path& dest, bool unzip,
                                          const std::vector<fs::path>& others, const Placing& placing) {
  require_dataset_ref(owner_slug);  // refused before any sign-in
  return detail::download_dataset(*get_client(), owner_slug, dest, unzip, others, placing);
}

}  // namespace service::datasets

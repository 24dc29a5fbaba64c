#include "service/datasets/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>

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
  std::vector<std::string> found;
  std::error_code ec;
  fs::recursive_directory_iterator it(dest, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Another download's scratch folder (still running, or killed) holds no file of the dataset.
    if (it.depth() == 0 && is_download_scratch(it->path().filename().string())) {
      it.disable_recursion_pending();
      continue;
    }
    // No download puts a file deeper: a folder of the user's that goes on does not hold one
    // descriptor a level.
    if (static_cast<std::size_t>(it.depth()) + 1 >= kaggle::archive::DEEPEST) it.disable_recursion_pending();
    std::error_code kind;
    if (!other_ids.empty() && !it->is_symlink(kind) && it->is_directory(kind)) {
      const auto id = base::file::folder_id(it->path());
      if (id && std::find(other_ids.begin(), other_ids.end(), *id) != other_ids.end()) {
        it.disable_recursion_pending();  // another download's
      }
      continue;
    }
    // The kind the listing gave: looked up only for a link, which is followed.
    if (it->is_regular_file(kind)) found.push_back(base::path::text(it->path().lexically_relative(dest)));
  }
  std::sort(found.begin(), found.end(), base::path::component_less);
  const std::string root = base::path::text(dest);
  if (root == ".") return found;
  for (auto& rel : found) rel = (fs::path(root) / rel).string();
  return found;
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
  detail::Replaceable replace;           ///< replaced, each as it was proven
  std::unordered_set<std::string> same;  ///< holding the very bytes they would be replaced by: left as they are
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
  detail::Way way(dir, dest);
  for (const auto& file : landing) {
    const auto there = way.of(file.path);
    if (!there) continue;
    // The id the proof read: a file swapped in after it is not the one proven.
    const auto id = there->now ? base::file::made_id_from_text(there->now->id) : std::nullopt;
    if (id && may_replace(*there->now)) {
      proven.replace.emplace(file.path, detail::ProvenFile{*id, {there->now->size, there->now->mtime_ns}});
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

/// What download_dataset's fetching and unpacking did.
struct Fetched {
  std::vector<state::downloads::PlacedFile> placed;         ///< the files it put in `dest`
  std::vector<detail::MadeFolder> folders;                  ///< the folders it made
  std::vector<kaggle::archive::RefusedEntry> kept_out;      ///< files something in `dest` kept out
  std::vector<LeftInScratch> left;                          ///< what stays in the scratch folder
};

/// Takes the scratch folder away with what it made there: what stays (a file from `dest` the
/// move could not put back, at the same place below `base` as it stood below `dest`) is named.
std::vector<LeftInScratch> closed(base::file::PrivateDir& scratch, const fs::path& base, const fs::path& dest,
                                  const std::set<fs::path>& stranded) {
  std::vector<LeftInScratch> left;
  for (const auto& path : scratch.close()) {
    const fs::path rel = path.lexically_relative(base);
    left.push_back({path.string(), stranded.count(rel) != 0 ? (dest / rel).string() : std::string()});
  }
  return left;
}

/// The files extracted, as they landed, by their names below the folder they landed in, sorted.
detail::Landed landed_of(std::deque<kaggle::archive::Written> written) {
  detail::Landed landed;
  landed.reserve(written.size());
  for (auto& file : written) {
    if (file.seen) landed.push_back(state::downloads::placed_file_of(std::move(file.name), *file.seen));
  }
  written = {};
  std::stable_sort(landed.begin(), landed.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // A name the archive held twice landed twice: the later file is the one there.
  const auto later = [](const auto& a, const auto& b) { return a.path == b.path; };
  std::reverse(landed.begin(), landed.end());
  landed.erase(std::unique(landed.begin(), landed.end(), later), landed.end());
  std::reverse(landed.begin(), landed.end());
  return landed;
}

/// download_dataset's fetching and unpacking; `moving` is set once files begin to move into
/// `dest`, where a failure may leave some of them moved.
void fetch_into(kaggle::Client& client, const DatasetRef& ref, const fs::path& dest, bool unzip, bool& moving,
                Fetched& out, const Placing& placing) {
  detail::NewFolders made(dest);
  base::file::remove_orphan_dirs(dest, DOWNLOAD_SCRATCH_PREFIX);
  // The folder chosen is held from here on (a link there is the user's choice, followed once):
  // every file in it is looked at, and every file moved in, through it and the folders opened
  // below it, never through a path looked up again.
  errno = 0;
  const base::file::FolderFd root = held(base::file::FolderFd::open_followed(dest), dest);
  out.folders = made.made_folders(root);
  const MayReplace& may_replace = placing.may_replace;
  state::downloads::Journal* journal = placing.journal;
  {
    // The archive lands in a private folder of its own, made in the folder held, so that it can
    // never collide with (or be overwritten by) a file of the dataset, never stays behind
    // half-written, and goes with this download from wherever the folder was moved meanwhile. It
    // is unpacked there too: the folder's files are replaced only once the whole archive is out.
    // What lands in it is recorded as the download's own as it lands: its removal, or a sweep
    // after a kill, takes that, and leaves anything someone else put there.
    base::file::PrivateDir scratch(root, dest, std::string(DOWNLOAD_SCRATCH_PREFIX));
    errno = 0;
    const base::file::FolderFd scratch_dir = held(base::file::FolderFd::of_descriptor(scratch.fd()), scratch.path());
    fs::path zip = client.dataset_download_files(client_ref(ref), scratch.path());
    scratch.own(zip);
    // Where the files moved from stand below the scratch folder.
    const fs::path from = unzip ? scratch.path() / "unpacked" : scratch.path();
    std::set<fs::path> stranded;
    std::vector<LeftInScratch> came_along;
    const detail::MoveWatch watch{
        .placing = [journal](const state::downloads::PlacedFile& file) { if (journal) journal->placing(file); },
        .placed =
            [journal, &out](const state::downloads::PlacedFile& file) {
              if (journal) journal->placed(file);
              out.placed.push_back(file);
            },
        // The file a download's replaces comes into the scratch folder: its own, to go with it.
        .coming = [&](const fs::path&, const detail::ProvenFile& proven) { scratch.expect(proven.id, proven.bytes); },
        .made =
            [journal, &out](const fs::path& rel, const base::file::MadeId& id) {
              out.folders.push_back({rel.string(), base::file::made_id_text(id)});
              if (journal) journal->folder(out.folders.back().name, out.folders.back().id);
            },
        .stranded = [&stranded](const fs::path& rel) { stranded.insert(rel); },
        .came_along = [&](const fs::path& rel) { came_along.push_back({(dest / rel).string(), {}}); },
        .exchanged = placing.exchanged,
        .returning = {},
        // What a batch told is written before any of it moves: one write of each record.
        .settle =
            [&] {
              if (journal) journal->flush();
              scratch.flush();
            },
    };
    const auto begin_moving = [&] {
      moving = true;
      if (journal) {
        for (const auto& folder : out.folders) journal->folder(folder.name, folder.id);
        journal->flush();
      }
    };
    if (unzip) {
      if (::mkdirat(scratch_dir.get(), "unpacked", 0700) != 0) base::throw_os_error("Cannot create " + from.string(), errno);
      errno = 0;
      const base::file::FolderFd unpacked_dir = held(scratch_dir.child("unpacked"), from);
      if (const auto id = unpacked_dir.made_id()) scratch.own(*id);
      // A folder stays in the scratch folder, a file moves out: only the folders are kept in mind.
      // Those are the folders that may move in: any other found there is not the download's.
      detail::MadeFolders folders;
      auto own = [&scratch, &folders](const kaggle::archive::Made& made) {
        if (!made.id) return;
        scratch.own(*made.id, made.folder);
        if (made.folder) folders.add(*made.id);
      };
      auto extracted = kaggle::archive::extract_zip(zip, unpacked_dir, from, own);
      report_refused(extracted.refused);
      if (placing.unpacked) placing.unpacked(from);
      detail::Landed landed = landed_of(std::move(extracted.files));
      out.placed.reserve(landed.size());
      std::optional<Proven> proven;
      if (may_replace) proven = proven_replaceable(ref, root, dest, from, landed, may_replace);
      begin_moving();
      out.kept_out = detail::move_into(unpacked_dir, root, dest,
                                       {.replaceable = proven ? &proven->replace : nullptr,
                                        .left = proven ? &proven->same : nullptr,
                                        .landed = &landed,
                                        .folders = &folders,
                                        .watch = watch});
    } else {
      const std::string name = zip.filename().string();
      const auto file = state::downloads::placed_file_in(scratch_dir.get(), name, name);
      if (may_replace && file) {
        const std::vector<state::downloads::PlacedFile> archive{*file};  // named by what is proven
        const auto proven = proven_replaceable(ref, root, dest, scratch.path(), archive, may_replace);
        if (!proven.same.empty()) return made.keep();  // the very archive is there already
        begin_moving();
        if (!detail::place_file(scratch_dir, root, dest, name, name, proven.replace, watch)) {
          // Nothing else was to be saved: it ends as the check before the move does.
          out.left = closed(scratch, from, dest, stranded);
          throw FilesInTheWay(ref.text(), dest.string(), {(dest / name).string()}, false, out.left);
        }
      } else {
        begin_moving();
        // The archive alone moves: anything else found beside it is not the download's.
        detail::Landed archive;
        if (file) archive.push_back(*file);
        detail::move_into(scratch_dir, root, dest, {.landed = &archive, .watch = watch});
      }
    }
    if (journal) journal->flush();
    out.left = closed(scratch, from, dest, stranded);
    std::move(came_along.begin(), came_along.end(), std::back_inserter(out.left));
  }
  made.keep();
}

}  // namespace

std::vector<std::string> download_dataset(kaggle::Client& client, std::string_view owner_slug, const fs::path& dest,
                                           bool unzip, const std::vector<fs::path>& others, const Placing& placing) {
  const auto ref = require_dataset_ref(owner_slug);
  bool moving = false;
  Fetched out;
  try {
    fetch_into(client, ref, dest, unzip, moving, out, placing);
  } catch (const base::OsError& e) {
    // The scratch folder and the folders made for the download are gone again by now.
    if (moving || !base::is_disk_full(e.error_number())) throw;
    throw DiskFull(std::string(owner_slug), dest.string());
  }
  if (placing.kept_out) {
    for (const auto& entry : out.kept_out) placing.kept_out->push_back((dest / entry.name).string());
  } else {
    report_refused(out.kept_out);
  }
  if (placing.left_in_scratch) {
    *placing.left_in_scratch = std::move(out.left);
  } else {
    warn_left_in_scratch(out.left);
  }
  if (placing.placed) *placing.placed = std::move(out.placed);
  for (const auto& folder : out.folders) {
    if (placing.folders) placing.folders->push_back(folder.name);
    if (placing.folder_ids) (*placing.folder_ids)[folder.name] = folder.id;
  }
  return files_under(dest, others);
}

}  // namespace detail

void warn_left_in_scratch(const std::vector<LeftInScratch>& left) {
  for (const auto& entry : left) ui::warn("Kept  " + entry.path + "  — not the download's.");
}

std::vector<std::string> download_dataset(std::string_view owner_slug, const fs::path& dest, bool unzip,
                                          const std::vector<fs::path>& others, const Placing& placing) {
  require_dataset_ref(owner_slug);  // refused before any sign-in
  return detail::download_dataset(*get_client(), owner_slug, dest, unzip, others, placing);
}

}  // namespace service::datasets

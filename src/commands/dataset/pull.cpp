#include "commands/dataset/pull.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "base/exit.h"
#include "base/path.h"
#include "base/text.h"
#include "commands/dataset/download_lock.h"
#include "commands/dataset/records_aside.h"
#include "commands/dataset/shared.h"
#include "commands/display_name.h"
#include "commands/guards.h"
#include "service/datasets/files.h"
#include "service/failures.h"
#include "state/download_files.h"
#include "state/download_records.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::dataset::pull {

namespace {

/// How many downloaded files are named one by one.
constexpr std::size_t FILES_SHOWN = 10;

/// Whether to download: yes, unless a folder the dataset was recorded in is still there and the
/// user declines to download it again.
bool download_wanted(const std::vector<state::paths::DatasetRecord>& existing) {
  bool there = false;
  for (const auto& record : existing) {
    std::error_code ec;
    if (record.path.empty() || !std::filesystem::exists(record.path, ec)) continue;
    ui::warn("Already downloaded to  " + record.path);
    there = true;
  }
  return !there || ui::confirm("  Re-download / update?");
}

/// Records `download` in the index beside the dataset's other folders; records an older release
/// kept of this folder under another spelling named this download, now this one does. A disk
/// with no room for the record costs only the record: the files are saved, and a warning says
/// what was not recorded.
void record_download(const state::paths::DatasetRecord& download, const std::vector<state::paths::DatasetRecord>& here) {
  try {
    if (auto aside = state::paths::record_dataset_folder(download.ref, download.path)) {
      ui::warn("The download records in  " + state::paths::dataset_index().string() +
               "  could not be read: kept them aside as  " + aside->string());
    }
    for (const auto& record : here) {
      if (record.ref != download.ref) state::paths::forget_dataset_folder(record.ref, record.path);
    }
  } catch (const base::OsError& e) {
    if (!base::is_disk_full(e.error_number())) throw;
    ui::warn("Could not record the download in " + state::paths::dataset_index().string() + ": " +
             std::strerror(e.error_number()));
  }
}

/// Records the files `placed` and the folders `made` as the ones `download` put in its folder,
/// with those the earlier downloads into the same folder (`here`, and the release before's
/// record) put there, their files still as they left them. Only a full disk is forgiven, as for
/// the index: the files are then left unproven, and stay when it is removed.
void record_files(const state::paths::DatasetRecord& download, const std::vector<state::paths::DatasetRecord>& here,
                  std::vector<state::downloads::PlacedFile> placed, std::vector<std::string> made,
                  std::map<std::string, std::string> ids) {
  const std::string key = state::downloads::key_of(download);
  auto own = state::downloads::placed_files(key);
  // The journal read here is this pull's, held in the record now: it goes once the record is kept.
  const auto journal = own ? own->journal : std::nullopt;
  std::vector<state::downloads::PlacedFiles> earlier;
  if (own) earlier.push_back(std::move(*own));
  if (auto older = state::downloads::earlier_release_files(download)) earlier.push_back(std::move(*older));
  for (const auto& record : here) {
    if (record.ref == download.ref) continue;
    if (auto theirs = state::downloads::files_of(record)) earlier.push_back(std::move(*theirs));
  }
  const std::filesystem::path dest(download.path);
  std::unordered_set<std::string> replaced;
  for (const auto& now : placed) replaced.insert(now.path);
  for (auto& record : earlier) {
    if (record.folder != download.path) continue;
    for (auto& file : record.files) {
      if (replaced.count(file.path) || !state::downloads::still_placed(dest / file.path, file)) continue;
      replaced.insert(file.path);
      placed.push_back(std::move(file));
    }
    for (auto& dir : record.folders.value_or(std::vector<std::string>{})) {
      if (std::find(made.begin(), made.end(), dir) != made.end()) continue;
      if (auto id = record.folder_ids.find(dir); id != record.folder_ids.end()) ids.insert(*id);
      made.push_back(std::move(dir));
    }
  }
  try {
    state::downloads::keep_placed_files(key, {download.path, std::move(placed), std::move(made), std::move(ids), journal});
    state::downloads::forget_earlier_release_files(download);  // held in this one's now
  } catch (const base::OsError& e) {
    if (!base::is_disk_full(e.error_number())) throw;
    ui::warn("Could not record the downloaded files in " + (state::paths::config_dir() / "downloads").string() + ": " +
             std::strerror(e.error_number()));
  }
}

/// Whether a file in the way of `download` may be replaced: only one an earlier download of the
/// same dataset into that folder (`here`, under any spelling) is proven to have put there, by
/// its files record and still as it landed. Without a readable files record (an older release's
/// entry, or a record gone or damaged) nothing is proven.
service::datasets::MayReplace proven_ours(const state::paths::DatasetRecord& download,
                                          const std::vector<state::paths::DatasetRecord>& here) {
  std::vector<state::downloads::PlacedFile> files;
  std::vector<state::paths::DatasetRecord> records{download};
  for (const auto& record : here) {
    if (record != download) records.push_back(record);
  }
  for (const auto& record : records) {
    if (auto placed = state::downloads::files_of(record); placed && placed->folder == download.path) {
      std::move(placed->files.begin(), placed->files.end(), std::back_inserter(files));
    }
  }
  // Looked up by path: a download of many files asks once a file.
  const auto by_path = [](const auto& a, const auto& b) { return a.path < b.path; };
  std::sort(files.begin(), files.end(), by_path);
  return [files = std::move(files), by_path](const state::downloads::PlacedFile& now) {
    const auto [from, to] = std::equal_range(files.begin(), files.end(), now, by_path);
    return std::find(from, to, now) != to;
  };
}

/// The path texts of the first `count` of the files `placed` in `dest`, sorted component by
/// component, as a listing of the folder names them.
std::vector<std::string> placed_texts(const std::filesystem::path& dest,
                                      const std::vector<state::downloads::PlacedFile>& placed, std::size_t count) {
  std::vector<std::string_view> first;
  const auto less = [](std::string_view a, std::string_view b) { return base::path::component_less(a, b); };
  for (const auto& file : placed) {
    first.push_back(file.path);
    std::push_heap(first.begin(), first.end(), less);
    if (first.size() > count) {
      std::pop_heap(first.begin(), first.end(), less);
      first.pop_back();
    }
  }
  std::sort_heap(first.begin(), first.end(), less);
  const std::string root = base::path::text(dest);
  std::vector<std::string> out;
  for (const auto rel : first) {
    const std::string text = base::path::text(std::string(rel));
    out.push_back(root == "." ? text : (std::filesystem::path(root) / text).string());
  }
  return out;
}

}  // namespace

int run(const Options& opts) { return run_with(opts, {}); }

int run_with(const Options& opts, const service::datasets::Placing& seam) {
  // Checked before anything becomes a path: only a dataset reference names a folder. Saved and
  // recorded as Kaggle spells it, every spelling of the dataset is one folder and one record
  // for each folder it is downloaded into.
  const auto parsed = require_ref(opts.owner_slug);
  keep_aside_damaged_index();
  const auto existing = recorded_downloads(parsed);
  const std::string ref = kaggle_spelling(parsed);
  ui::header("Download Dataset  ←  " + ref);
  const bool given = opts.dest && !opts.dest->empty();
  const std::filesystem::path dest = given ? project_folder(*opts.dest) : service::datasets::default_dataset_dest(ref);
  ui::info("Saving to:  " + dest.string());
  if (!given && !download_wanted(existing)) {
    ui::info("Skipped.");
    return base::EXIT_OK;
  }
  const state::paths::DatasetRecord download{ref, dest.string()};
  // The earlier downloads of the dataset into this very folder, under any spelling.
  std::vector<state::paths::DatasetRecord> here;
  std::copy_if(existing.begin(), existing.end(), std::back_inserter(here),
               [&](const auto& record) { return record.path == download.path; });
  // Other downloads' folders inside this one (a version's, or the dataset's own in another
  // folder, say) hold none of its files; one recorded at this very folder is in its way.
  std::vector<state::paths::DatasetRecord> nested = downloads_within(dest, here);
  std::erase_if(nested, [&](const auto& record) { return base::path::is_within(record.path, dest); });
  std::vector<std::filesystem::path> others;
  for (const auto& record : nested) others.emplace_back(base::path::text(record.path));
  std::vector<state::downloads::PlacedFile> placed;
  std::vector<std::string> made;
  std::map<std::string, std::string> made_ids;
  std::vector<std::string> kept_out;
  std::vector<service::LeftInScratch> left;
  // One pull or removal of this download at a time, from the proof to the record: another's
  // journal is never emptied under it, nor its record written over with less.
  std::optional<DownloadLock> held(std::in_place, download);
  {
    auto may_replace = proven_ours(download, here);
    // Each file is known as the download's as it is put in place: a kill part-way leaves them known.
    state::downloads::Journal journal(state::downloads::key_of(download), download.path);
    ui::Spinner spinner("Downloading " + ref + "…");
    service::datasets::download_dataset(ref, dest, !opts.no_unzip, others,
                                        {.may_replace = std::move(may_replace),
                                         .placed = &placed,
                                         .folders = &made,
                                         .folder_ids = &made_ids,
                                         .kept_out = &kept_out,
                                         .journal = &journal,
                                         .left_in_scratch = &left,
                                         .exchanged = seam.exchanged,
                                         .unpacked = seam.unpacked});
  }
  // What is counted and listed is what this pull put in place, as it is recorded.
  const std::size_t saved = placed.size();
  const std::vector<std::string> files = placed_texts(dest, placed, FILES_SHOWN);
  // The files' record first: a run killed between the two leaves no entry saying they were
  // recorded without their record.
  record_files(download, here, std::move(placed), std::move(made), std::move(made_ids));
  record_download(download, here);
  held.reset();
  if (!kept_out.empty()) {
    // Put there after the check: the pull ends as a check that finds them ends, what it did
    // put in place recorded.
    std::sort(kept_out.begin(), kept_out.end());
    throw service::FilesInTheWay(ref, dest.string(), std::move(kept_out), saved != 0, std::move(left));
  }
  service::datasets::warn_left_in_scratch(left);
  ui::ok(std::to_string(saved) + " file(s) saved to  " + dest.string());
  for (const auto& file : files) ui::dim("    " + listed_name(file, dest));
  if (saved > FILES_SHOWN) ui::dim("    … and " + std::to_string(saved - FILES_SHOWN) + " more");
  for (const auto& record : nested) {
    ui::info("Not counted:  " + record.path + "  — the download of " + record.ref + ".");
  }
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("pull",
                 {
                     para("Download a dataset from Kaggle to your local machine."),
                     kept({"OWNER_SLUG is the dataset reference, e.g.  kaggle/titanic"}),
                     para({
                         "Saves to <datasets_dir>/<owner>/<slug>/ by default.",
                         "Configure datasets_dir with:  tovrin paths set datasets_dir <path>",
                     }),
                 })
      .param(argument("OWNER_SLUG", "owner_slug").to(&Options::owner_slug))
      .param(option({"--dest"}, "dest").describe("Override local save directory").to(&Options::dest))
      .param(flag({"--no-unzip"}, "no_unzip").describe("Keep files zipped").to(&Options::no_unzip))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::pull

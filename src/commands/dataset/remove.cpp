#include "commands/dataset/remove.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/exit.h"
#include "base/folder_fd.h"
#include "base/folder_way.h"
#include "base/private_dir.h"
#include "base/path.h"
#include "base/text.h"
#include "commands/dataset/download_lock.h"
#include "commands/dataset/folder_removal.h"
#include "commands/dataset/records_aside.h"
#include "commands/dataset/shared.h"
#include "commands/ending.h"
#include "service/datasets/files.h"
#include "state/download_files.h"
#include "state/download_records.h"
#include "state/identity.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/output.h"
#include "ui/questions.h"

namespace commands::dataset::remove {

namespace {

/// The downloads recorded under exactly `key`, one for each folder.
std::vector<state::paths::DatasetRecord> recorded_under(std::string_view key) {
  std::vector<state::paths::DatasetRecord> found = state::paths::list_datasets();
  std::erase_if(found, [&](const auto& record) { return record.ref != key; });
  return found;
}

/// The downloads `typed` names, one for each folder: those recorded under exactly that text,
/// without the blanks around it or as typed (an older release kept keys as typed, blanks and
/// all, and a key that is no reference is forgotten only so); else those of the one key that
/// reads as it, whatever the case and the form of a version. None when there is none. A text
/// that is no reference, or one several keys answer to, ends the command with status 1.
std::vector<state::paths::DatasetRecord> recorded_download(std::string_view typed) {
  const std::string text = base::text::strip(typed);
  if (state::paths::get_dataset_record(text)) return recorded_under(text);
  if (text != typed && state::paths::get_dataset_record(typed)) return recorded_under(typed);
  auto found = recorded_downloads(require_ref(typed));
  std::vector<std::string> keys;
  for (const auto& record : found) {
    if (std::find(keys.begin(), keys.end(), record.ref) == keys.end()) keys.push_back(record.ref);
  }
  if (keys.size() > 1) {
    throw Refusal("'" + text + "' names " + std::to_string(keys.size()) +
                      " recorded downloads:  " + base::text::join(keys, ",  "),
                  {{"Remove each as it is listed:  " + std::string(state::identity::CLI_COMMAND) +
                    " dataset remove <ref>"}});
  }
  return found;
}

/// How many entries a removal left are named one by one.
constexpr std::size_t KEPT_SHOWN = 10;

void report_left(const LeftInPlace& left) {
  std::vector<std::string> lines;
  for (const auto& path : left.changed) lines.push_back("Kept  " + path.string() + "  — changed since it was downloaded.");
  for (const auto& path : left.foreign) lines.push_back("Kept  " + path.string() + "  — not part of the download.");
  for (const auto& path : left.unread) lines.push_back("Kept  " + path.string() + "  — it could not be read.");
  for (std::size_t i = 0; i < lines.size() && i < KEPT_SHOWN; ++i) ui::info(lines[i]);
  if (lines.size() > KEPT_SHOWN) ui::dim("    … and " + std::to_string(lines.size() - KEPT_SHOWN) + " more kept");
}

/// Why `folder` is no download's folder to delete files in: a link (the user moved the data and
/// linked it back) is not the folder the download made.
std::optional<std::string> link_refusal(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(folder, ec))) return std::nullopt;
  return "it is a link, not the folder the download made";
}

[[noreturn]] void refuse_deleting(const std::filesystem::path& folder, const std::string& why, const std::string& ref) {
  throw Refusal("Not deleting  " + folder.string() + "  — " + why + ".",
                {{"Delete it yourself if you mean to, or forget it without deleting:  " +
                  std::string(state::identity::CLI_COMMAND) + " dataset remove " + ref}},
                true);
}

// A removal of files that found none of the download's left in `folder`.
void say_nothing_deleted(const std::filesystem::path& folder) {
  ui::info("Deleted nothing in  " + folder.string() + "  — nothing of the download was left to delete.");
}

/// What --files does with one folder of the download.
struct FolderPlan {
  enum class Step {
    Forget,  ///< nothing there to delete: its entry goes
    Gone,    ///< the folder is gone: nothing is deleted, its entry goes
    Keep,    ///< nothing proves the files its own, or it is another download's: it stays
    Delete,  ///< its recorded files are deleted, once asked
  };
  state::paths::DatasetRecord record;
  Step step = Step::Forget;
  std::filesystem::path folder;
  std::optional<state::downloads::PlacedFiles> placed;
  std::vector<state::paths::DatasetRecord> kept;  ///< other downloads' folders in it
  bool shared = false;                              ///< one of them is this very folder
  std::optional<std::string> kept_folder;          ///< how it is named, when it outlives any removal
  bool made_folder = false;                         ///< the pull made the folder itself
  /// The folder the question names, held from before it is asked: what a yes lets go.
  std::optional<base::file::FolderFd> held;
  /// The way to it as each folder and link on its path was then: the only way a yes reaches it.
  std::optional<base::file::FolderWay> way;
};

/// The plan for `record`'s folder. A folder it may not delete in ends the command before
/// anything is asked or deleted; one whose files may be deleted is locked in `locks` first, so a
/// pull of it meanwhile never records files this removal deletes.
FolderPlan plan_for(const state::paths::DatasetRecord& record, std::deque<DownloadLock>& locks) {
  FolderPlan plan;
  plan.record = record;
  if (record.path.empty()) return plan;
  plan.folder = base::path::text(record.path);
  std::error_code ec;
  const bool there = std::filesystem::exists(plan.folder, ec);
  if (!there) {
    if (!ec) plan.step = FolderPlan::Step::Gone;
    return plan;
  }
  locks.emplace_back(record);
  // Only the files the download is recorded to have put there can be proven its own; a record
  // of them proves them wherever the download was put.
  plan.placed = state::downloads::files_of(record);
  if (plan.placed && plan.placed->folder != record.path) plan.placed.reset();
  if (auto why = plan.placed ? link_refusal(plan.folder) : removal_refusal(plan.folder)) {
    refuse_deleting(plan.folder, *why, record.ref);
  }
  // Other downloads' folders inside it (a version's, say) are theirs.
  plan.kept = downloads_within(plan.folder, {record});
  plan.shared = std::any_of(plan.kept.begin(), plan.kept.end(), [&](const auto& other) {
    return base::path::is_within(base::path::text(other.path), plan.folder);
  });
  if (plan.shared || !plan.placed) {
    plan.step = FolderPlan::Step::Keep;
    return plan;
  }
  plan.step = FolderPlan::Step::Delete;
  plan.held = base::file::FolderFd::open(plan.folder);
  plan.way = base::file::FolderWay::of(plan.folder);
  // A folder that outlives the removal (the home folder, one there before the download) is not
  // what the question names: the files downloaded into it are.
  plan.kept_folder = kept_as(plan.folder);
  const auto& made = plan.placed->folders;
  plan.made_folder = !made || std::find(made->begin(), made->end(), ".") != made->end();
  return plan;
}

/// The lines a plan says before the question. `named` holds the other downloads named so far: one
/// that several folders of the removal hold is named once.
void tell(const FolderPlan& plan, std::vector<state::paths::DatasetRecord>& named) {
  if (plan.step == FolderPlan::Step::Gone) say_nothing_deleted(plan.folder);
  for (const auto& other : plan.kept) {
    if (std::find(named.begin(), named.end(), other) != named.end()) continue;
    named.push_back(other);
    ui::info("Kept  " + other.path + "  — the download of " + other.ref + ".");
  }
  if (plan.step == FolderPlan::Step::Keep && !plan.shared) {
    ui::info("Kept  " + plan.folder.string() +
             "  — no record of the files the download put there; delete it yourself if you mean to.");
  }
}

/// The one question of a removal, naming every folder it deletes in.
bool delete_asked(const std::vector<const FolderPlan*>& deleting) {
  std::string asked;
  if (deleting.size() == 1) {
    const FolderPlan& only = *deleting.front();
    asked = only.kept_folder || !only.made_folder ? "the downloaded files in  " + only.folder.string()
                                                  : " " + only.folder.string();
  } else {
    std::vector<std::string> folders;
    for (const FolderPlan* plan : deleting) folders.push_back(plan->folder.string());
    const std::string last = folders.back();
    folders.pop_back();
    asked = "the downloaded files in  " + base::text::join(folders, ",  ") + "  and  " + last;
  }
  // Under --json nothing is ever asked: a terminal alone does not let it go on.
  const std::string yourself = deleting.size() == 1 ? "Delete the folder yourself" : "Delete the folders yourself";
  return ui::confirm("Delete " + asked + "  from disk?",
                     {.remedy = yourself + (ui::is_json() ? ", or run this in a terminal without --json."
                                                          : ", or run this in a terminal.")});
}

/// What deleting one folder's files left, said once every folder of the removal is done.
struct Taken {
  const FolderPlan* plan = nullptr;
  LeftInPlace left;
  bool kept_downloads = false;  ///< other downloads' folders in it were left alone
  bool unreached = false;       ///< its path no longer leads to the folder asked about
};

/// The folders a removal may take once empty, named from its folder, with their ids as made.
struct Made {
  std::optional<std::vector<std::string>> names;
  std::map<std::string, std::string> ids;
};

/// `path` absolute, its dots resolved in its text.
std::filesystem::path absolute_text(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::absolute(path, ec).lexically_normal();
}

/// The folders `plan`'s download made, and those the other downloads `deleting` inside its
/// folder made as their ids prove them (a folder one of them made may hold its files too).
Made made_for(const FolderPlan& plan, const std::vector<const FolderPlan*>& deleting) {
  Made made{plan.placed->folders, plan.placed->folder_ids};
  if (!made.names) return made;  // an older record: only what its files emptied goes
  const std::filesystem::path folder = absolute_text(plan.folder);
  for (const FolderPlan* other : deleting) {
    if (other == &plan || !other->placed->folders) continue;
    const std::filesystem::path rel = absolute_text(other->folder).lexically_relative(folder);
    if (rel.empty() || *rel.begin() == "..") continue;
    for (const auto& name : *other->placed->folders) {
      const auto id = other->placed->folder_ids.find(name);
      if (id == other->placed->folder_ids.end()) continue;
      std::string ours = (rel / name).lexically_normal().generic_string();
      while (ours.size() > 1 && ours.back() == '/') ours.pop_back();
      if (ours.empty()) ours = ".";
      if (made.ids.emplace(ours, id->second).second) made.names->push_back(ours);
    }
  }
  return made;
}

/// Whether the folder held as `dir` was deleted: nothing of it is left to reach.
bool removed(const base::file::FolderFd& dir) {
  struct stat st {};
  return ::fstat(dir.get(), &st) == 0 && st.st_nlink == 0;
}

/// Deletes the files `plan` deletes; what could not be read may still hold the download's files,
/// which stay recorded as its own.
Taken take(const FolderPlan& plan, const std::vector<const FolderPlan*>& deleting) {
  const std::filesystem::path& folder = plan.folder;
  const auto& placed = *plan.placed;
  Taken taken{&plan};
  if (!plan.held) {  // could not be opened: it may hold the download, which stays recorded as it is
    taken.left.unread.push_back(folder);
    return taken;
  }
  // The yes was for the folder held when it was asked: one moved away meanwhile, or reached
  // through a link put anywhere on its way, still holds the download, which stays recorded as it
  // is. One deleted meanwhile holds nothing left to delete.
  const auto root = plan.way ? plan.way->reach() : std::nullopt;
  if (!root || root->id() != plan.held->id()) {
    taken.unreached = !removed(*plan.held);
    return taken;
  }
  const Made made = made_for(plan, deleting);
  std::vector<std::filesystem::path> keep;
  for (const auto& other : plan.kept) keep.emplace_back(base::path::text(other.path));
  // A pull killed as it moved its files in left its scratch folder there: what it made goes.
  base::file::remove_orphan_dirs(folder, service::datasets::DOWNLOAD_SCRATCH_PREFIX);
  taken.left = remove_placed(*root, folder, placed.files, keep, folders_to_keep(), {}, made.names, made.ids);
  taken.kept_downloads = !keep.empty();
  if (auto why = link_refusal(folder)) {  // swapped for a link since it was asked about
    refuse_deleting(folder, *why, plan.record.ref);
  }
  if (!taken.left.unread.empty() || !taken.left.unreached.empty()) {
    state::downloads::keep_placed_files(state::downloads::key_of(plan.record),
                                        {placed.folder, taken.left.unreached, placed.folders, placed.folder_ids, placed.journal});
    state::downloads::forget_earlier_release_files(plan.record);  // held in that one now
  }
  return taken;
}

/// Whether the entry at `path` is gone: what one folder's removal left of another's download, a
/// later one may have taken.
bool gone(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
}

/// Says what became of the folder `taken` tells of; false when what could not be read may
/// still hold the download's files. `named` holds the entries named as kept so far: an entry
/// another folder of the removal names too is named once.
bool say(const Taken& taken, std::vector<std::filesystem::path>& named) {
  const FolderPlan& plan = *taken.plan;
  const std::filesystem::path& folder = plan.folder;
  LeftInPlace left = taken.left;
  std::erase_if(left.changed, gone);
  std::erase_if(left.foreign, gone);
  LeftInPlace shown = left;
  const auto said = [&named](const std::filesystem::path& path) {
    return std::find(named.begin(), named.end(), path) != named.end();
  };
  const auto lists = {&shown.changed, &shown.foreign, &shown.unread};
  for (auto* paths : lists) std::erase_if(*paths, said);
  for (auto* paths : lists) named.insert(named.end(), paths->begin(), paths->end());
  report_left(shown);
  if (taken.unreached) {
    ui::info("Kept  " + folder.string() + "  — not reached: it was moved, or a link stands in its way.");
    ui::error("Not all of the download in  " + folder.string() +
              "  could be deleted: what could not be reached is kept, and so is its entry in the local index.");
    return false;
  }
  const std::string deleted = "Deleted the downloaded files in  " + folder.string();
  if (!left.unread.empty() || !left.unreached.empty()) {
    ui::error("Not all of the download in  " + folder.string() +
              "  could be deleted: what could not be read is kept, and so is its entry in the local index.");
    return false;
  }
  std::error_code ec;
  if (left.deleted == 0) {
    say_nothing_deleted(folder);
  } else if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) {
    ui::ok("Deleted  " + folder.string());
  } else if (!left.changed.empty() || !left.foreign.empty()) {
    ui::ok(deleted + "  — kept what was not downloaded as it is.");
  } else if (taken.kept_downloads) {
    ui::ok("Deleted  " + folder.string() + "  but for the downloads kept in it.");
  } else if (plan.kept_folder) {
    ui::ok(deleted + "  — kept the folder, as it is " + *plan.kept_folder + ".");
  } else if (!plan.made_folder) {
    ui::ok(deleted + "  — kept the folder, as it was there before the download.");
  } else {
    ui::ok(deleted + "  — kept the folder.");
  }
  return true;
}

/// How deep `folder` lies: a folder inside another is deeper than it.
std::size_t depth(const std::filesystem::path& folder) {
  const std::filesystem::path abs = absolute_text(folder);
  return static_cast<std::size_t>(std::distance(abs.begin(), abs.end()));
}

/// --files: deletes the recorded files of each folder of the download after one question
/// naming every folder, forgetting each folder done; false when one could not be done whole.
/// Nothing answered no: nothing is deleted or forgotten.
std::optional<bool> remove_files(const std::vector<state::paths::DatasetRecord>& records) {
  // Held until the removal is done: a pull of it meanwhile would record files this one deletes.
  std::deque<DownloadLock> locks;
  std::vector<FolderPlan> plans;
  for (const auto& record : records) plans.push_back(plan_for(record, locks));
  // A folder of this download inside another of it is no other download to keep: its entry goes
  // too, and the files the outer one's record proves in it are taken as well.
  for (auto& plan : plans) {
    std::erase_if(plan.kept, [&](const auto& other) {
      return std::find(records.begin(), records.end(), other) != records.end();
    });
  }
  std::vector<const FolderPlan*> deleting;
  std::vector<state::paths::DatasetRecord> told;
  for (const auto& plan : plans) {
    tell(plan, told);
    if (plan.step == FolderPlan::Step::Delete) deleting.push_back(&plan);
  }
  if (!deleting.empty() && !delete_asked(deleting)) {
    ui::info("Left on disk.");
    return std::nullopt;
  }
  // The deepest first: by the time an outer folder's files go, those of the folders inside it
  // are gone, and the folders any of them made go once empty.
  std::stable_sort(deleting.begin(), deleting.end(),
                   [](const FolderPlan* a, const FolderPlan* b) { return depth(a->folder) > depth(b->folder); });
  std::vector<Taken> taken;
  bool whole = true;
  std::vector<std::filesystem::path> named;
  const auto finish = [&] {
    for (const auto& done : taken) {
      if (say(done, named)) {
        state::paths::forget_dataset_folder(done.plan->record.ref, done.plan->record.path);
      } else {
        whole = false;
      }
    }
  };
  try {
    for (const FolderPlan* plan : deleting) taken.push_back(take(*plan, deleting));
  } catch (...) {
    finish();
    throw;
  }
  finish();
  for (const auto& plan : plans) {
    if (plan.step != FolderPlan::Step::Delete) state::paths::forget_dataset_folder(plan.record.ref, plan.record.path);
  }
  return whole;
}

}  // namespace

int run(const Options& opts) {
  // Blanks around a ref, another case of it or another form of its version name the same
  // download, as a pull records it.
  keep_aside_damaged_index();
  const auto records = recorded_download(opts.owner_slug);
  if (records.empty()) {
    ui::warn("'" + base::text::strip(opts.owner_slug) + "' not found in local index.");
    return base::EXIT_OK;
  }
  const std::string& ref = records.front().ref;
  if (opts.remove_files) {
    const auto whole = remove_files(records);
    if (!whole) return base::EXIT_OK;
    if (!*whole) return base::EXIT_FAILED;
  } else {
    state::paths::remove_dataset_record(ref);
  }
  ui::ok("Removed  " + ref + "  from local index.");
  return base::EXIT_OK;
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("remove", {para("Remove a dataset from the local index (optionally delete files too).")})
      .param(argument("OWNER_SLUG", "owner_slug").to(&Options::owner_slug))
      .param(flag({"--files"}, "remove_files")
                 .describe("Also delete the local files (not just the index entry)")
                 .to(&Options::remove_files))
      .run(bind(std::move(runner)));
}

}  // namespace commands::dataset::remove

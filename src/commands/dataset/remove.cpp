#include "commands/dataset/remove.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/exit.h"
#include "base/private_dir.h"
#include "base/path.h"
#include "base/text.h"
#include "commands/dataset/folder_removal.h"
#include "commands/dataset/records_aside.h"
#include "commands/dataset/shared.h"
#include "commands/ending.h"
#include "service/datasets/files.h"
#include "state/download_files.h"
#include "state/identity.h"
#include "state/paths.h"
#include "ui/messages.h"
#include "ui/questions.h"

namespace commands::dataset::remove {

namespace {

/// The download `typed` names: the record kept under exactly that text, without the blanks
/// around it or as typed (an older release kept keys as typed, blanks and all, and a key that is
/// no reference is forgotten only so); else the one record of what it reads as, whatever the
/// case and the form of a version. Nothing when there is none. A text that is no reference, or
/// one several records answer to, ends the command with status 1.
std::optional<state::paths::DatasetRecord> recorded_download(std::string_view typed) {
  const std::string text = base::text::strip(typed);
  if (auto record = state::paths::get_dataset_record(text)) return record;
  if (text != typed) {
    if (auto record = state::paths::get_dataset_record(typed)) return record;
  }
  auto found = recorded_downloads(require_ref(typed));
  if (found.size() > 1) {
    std::vector<std::string> keys;
    for (const auto& record : found) keys.push_back(record.ref);
    throw Refusal("'" + text + "' names " + std::to_string(found.size()) +
                      " recorded downloads:  " + base::text::join(keys, ",  "),
                  {{"Remove each as it is listed:  " + std::string(state::identity::CLI_COMMAND) +
                    " dataset remove <ref>"}});
  }
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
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

}  // namespace

int run(const Options& opts) {
  // Blanks around a ref, another case of it or another form of its version name the same
  // download, as a pull records it.
  keep_aside_damaged_index();
  const auto record = recorded_download(opts.owner_slug);
  const std::string ref = record ? record->ref : base::text::strip(opts.owner_slug);
  if (!record) {
    ui::warn("'" + ref + "' not found in local index.");
    return base::EXIT_OK;
  }
  const std::string& text = record->path;
  const std::filesystem::path local_path(base::path::text(text));
  std::error_code ec;
  const bool asked = opts.remove_files && !text.empty();
  const bool there = asked && std::filesystem::exists(local_path, ec);
  // Held until the removal is done: a pull of it meanwhile would record files this one deletes.
  std::optional<state::downloads::RecordLock> held;
  if (asked && !there && !ec) {
    say_nothing_deleted(local_path);
  } else if (there) {
    held.emplace(record->ref);
    // Only the files the download is recorded to have put there can be proven its own; a record
    // of them proves them wherever the download was put.
    auto placed = state::downloads::placed_files(record->ref);
    if (placed && placed->folder != text) placed.reset();
    if (auto why = placed ? link_refusal(local_path) : removal_refusal(local_path)) {
      refuse_deleting(local_path, *why, ref);
    }
    // Other downloads' folders inside it (a version's, say) are theirs.
    const auto kept = downloads_within(local_path, {ref});
    std::vector<std::filesystem::path> keep;
    for (const auto& other : kept) {
      ui::info("Kept  " + other.path + "  — the download of " + other.ref + ".");
      keep.emplace_back(base::path::text(other.path));
    }
    const bool shared = std::any_of(keep.begin(), keep.end(),
                                    [&](const auto& other) { return base::path::is_within(other, local_path); });
    if (!shared && !placed) {
      ui::info("Kept  " + local_path.string() +
               "  — no record of the files the download put there; delete it yourself if you mean to.");
    } else if (!shared) {
      // A folder that outlives the removal (the home folder, one there before the download) is
      // not what the question names: the files downloaded into it are.
      const auto kept_folder = kept_as(local_path);
      const auto& made = placed->folders;
      const bool made_folder = !made || std::find(made->begin(), made->end(), ".") != made->end();
      const std::string asked = kept_folder || !made_folder ? "the downloaded files in  " + local_path.string()
                                                            : " " + local_path.string();
      if (!ui::confirm("Delete " + asked + "  from disk?",
                       {.remedy = "Delete the folder yourself, or run this in a terminal."})) {
        ui::info("Left on disk.");
        return base::EXIT_OK;
      }
      // A pull killed as it moved its files in left its scratch folder there: what it made goes.
      base::file::remove_orphan_dirs(local_path, service::datasets::DOWNLOAD_SCRATCH_PREFIX);
      const LeftInPlace left =
          remove_placed(local_path, placed->files, keep, folders_to_keep(), {}, made, placed->folder_ids);
      if (auto why = link_refusal(local_path)) {  // swapped for a link since it was asked about
        refuse_deleting(local_path, *why, ref);
      }
      report_left(left);
      const std::string deleted = "Deleted the downloaded files in  " + local_path.string();
      if (!left.unread.empty() || !left.unreached.empty()) {
        // What could not be read may still hold the download's files: they stay its own, recorded.
        state::downloads::keep_placed_files(record->ref, {placed->folder, left.unreached, made, placed->folder_ids, placed->journal});
        ui::error("Not all of the download in  " + local_path.string() +
                  "  could be deleted: what could not be read is kept, and so is its entry in the local index.");
        return base::EXIT_FAILED;
      }
      if (left.deleted == 0) {
        say_nothing_deleted(local_path);
      } else if (!std::filesystem::exists(std::filesystem::symlink_status(local_path, ec))) {
        ui::ok("Deleted  " + local_path.string());
      } else if (!left.changed.empty() || !left.foreign.empty() || !left.unread.empty()) {
        ui::ok(deleted + "  — kept what was not downloaded as it is.");
      } else if (!keep.empty()) {
        ui::ok("Deleted  " + local_path.string() + "  but for the downloads kept in it.");
      } else if (kept_folder) {
        ui::ok(deleted + "  — kept the folder, as it is " + *kept_folder + ".");
      } else if (!made_folder) {
        ui::ok(deleted + "  — kept the folder, as it was there before the download.");
      } else {
        ui::ok(deleted + "  — kept the folder.");
      }
    }
  }
  state::paths::remove_dataset_record(ref);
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

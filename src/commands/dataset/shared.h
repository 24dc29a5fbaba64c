// What several dataset commands share: the refusal of a text that is not a dataset reference,
// which listed entries name a dataset, where a run finds a dataset, and the table of Kaggle
// datasets.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/datasets/list.h"
#include "service/datasets/refs.h"
#include "state/paths.h"

namespace commands::dataset {

/// The parsed reference (split_dataset_ref: every dataset command reads a reference so); for a
/// text that is not one, prints what is wrong, the expected form and how to find a reference,
/// and ends the command with status 1.
service::datasets::DatasetRef require_ref(std::string_view ref);

/// True when the listed `entry` names the dataset `ref` names, pinned to a version or not,
/// whatever its case and the blanks around it.
bool names_dataset(std::string_view entry, const service::datasets::DatasetRef& ref);

/// Every download recorded for what `ref` names, in index order, one for each folder: the
/// records whose key reads as the same dataset, whatever its case, and the same version, in
/// either form of a version. An index whose top level is not an object throws base::TypeError,
/// as a lookup does.
std::vector<state::paths::DatasetRecord> recorded_downloads(const service::datasets::DatasetRef& ref);

/// The downloads recorded, but for `own`, whose folder, still there, is `folder` or lies below
/// it (links resolved), in index order: their files are theirs, never another download's to
/// count or delete. Another folder of the same dataset is another download.
std::vector<state::paths::DatasetRecord> downloads_within(const std::filesystem::path& folder,
                                                          const std::vector<state::paths::DatasetRecord>& own);

/// `ref` as a download is saved and recorded under (DatasetRef::text), the dataset spelled as
/// Kaggle spells it (service::datasets::spelled_by_kaggle). A failure to ask passes through.
std::string kaggle_spelling(const service::datasets::DatasetRef& ref);

/// Where a run finds the dataset, the current folder first and the older one beside it:
/// "/kaggle/input/datasets/<owner>/<slug>/  (older sessions: /kaggle/input/<slug>/)"; for a
/// text that is no reference, only the older form.
std::string mount_text(std::string_view ref);

/// What is said of a dataset Kaggle gave up on, its state `word` ("failed" or "deleted").
std::string given_up(const std::string& ref, const std::string& word);

/// The warning under a listing whose pages Kaggle began to repeat: it stopped there.
inline constexpr std::string_view LISTING_REPEATED =
    "Kaggle's listing began to repeat itself: stopped there, so it may be incomplete.";

/// "Ref", "Title", "Size", "Last Updated": one row per dataset, in the order given.
void print_datasets(const std::string& title, const std::vector<service::datasets::DatasetRow>& rows);

}  // namespace commands::dataset

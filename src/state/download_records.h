// Which record of files (state/download_files.h) belongs to a download the index names: each
// folder a dataset was downloaded into keeps its own record, journal and lock, under a key of the
// reference and the folder. The release before kept one a dataset, under the reference alone; it
// still reads for the folder it names.
#pragma once

#include <optional>
#include <string>

#include "state/download_files.h"
#include "state/paths.h"

namespace state::downloads {

/// The key the download `record` keeps its files record, journal and lock under.
std::string key_of(const paths::DatasetRecord& record);

/// The files record the release before kept for `record`'s dataset under its reference alone,
/// when it names `record`'s folder; nothing otherwise.
std::optional<PlacedFiles> earlier_release_files(const paths::DatasetRecord& record);

/// The files kept for the download `record`: its own record, else the release before's.
std::optional<PlacedFiles> files_of(const paths::DatasetRecord& record);

/// Forgets the release before's record of `record`'s folder (forget_placed_files); errors are
/// ignored.
void forget_earlier_release_files(const paths::DatasetRecord& record) noexcept;

/// Forgets the download's own files record and journal, and the release before's of its folder;
/// errors are ignored.
void forget_files_of(const paths::DatasetRecord& record) noexcept;

}  // namespace state::downloads

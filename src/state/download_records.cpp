/*
 * Finds and forgets the files record of a download. Lookups try the key of reference and folder
 * first, then the older key of the reference alone.
 */
#include "state/download_records.h"

#include <exception>

namespace state::downloads {

// A reference holds no line end: the two parts never run into each other.
std::string key_of(const paths::DatasetRecord& record) { return record.ref + "\n" + record.path; }

std::optional<PlacedFiles> earlier_release_files(const paths::DatasetRecord& record) {
  auto kept = placed_files(record.ref);
  // Downloads of one dataset into several folders share this older key, so the folder named inside
  // the record settles which of them it belongs to.
  if (kept && kept->folder == record.path) return kept;
  return std::nullopt;
}

std::optional<PlacedFiles> files_of(const paths::DatasetRecord& record) {
  if (auto own = placed_files(key_of(record))) return own;
  return earlier_release_files(record);
}

void forget_earlier_release_files(const paths::DatasetRecord& record) noexcept {
  try {
    if (earlier_release_files(record)) forget_placed_files(record.ref);
  } catch (const std::exception&) {
  }
}

void forget_files_of(const paths::DatasetRecord& record) noexcept {
  forget_placed_files(key_of(record));
  forget_earlier_release_files(record);
}

}  // namespace state::downloads

// The lock a pull or a removal of one download holds on its files record, which says at once
// when it has to wait for another tovrin's.
#pragma once

#include "state/download_files.h"
#include "state/paths.h"

namespace commands::dataset {

/// Holds the lock on the download `record`'s files record (state::downloads::RecordLock) while
/// it lives. Where another process holds it, one line says so before the wait begins.
class DownloadLock {
 public:
  explicit DownloadLock(const state::paths::DatasetRecord& record);

 private:
  state::downloads::RecordLock lock_;
};

}  // namespace commands::dataset

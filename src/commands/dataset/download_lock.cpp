#include "commands/dataset/download_lock.h"

#include <string>

#include "state/download_records.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace commands::dataset {

DownloadLock::DownloadLock(const state::paths::DatasetRecord& record)
    : lock_(state::downloads::key_of(record), [&record] {
        ui::info("Another " + std::string(state::identity::CLI_COMMAND) + " is pulling or removing " + record.ref +
                 " in  " + record.path + "  — waiting for it to finish (Ctrl-C stops this one).");
      }) {}

}  // namespace commands::dataset

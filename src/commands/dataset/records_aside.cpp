/*
 * Has state::paths set a damaged downloads index aside and warns only when a new path comes back,
 * so callers need no check first.
 */
#include "commands/dataset/records_aside.h"

#include "state/paths.h"
#include "ui/messages.h"

namespace commands::dataset {

void keep_aside_damaged_index() {
  if (auto aside = state::paths::keep_aside_damaged_dataset_index()) {
    ui::warn("The download records in  " + state::paths::dataset_index().string() +
             "  could not be read: kept them aside as  " + aside->string());
  }
}

}  // namespace commands::dataset

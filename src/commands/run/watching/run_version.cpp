#include "commands/run/watching/run_version.h"

#include <exception>

#include "service/kernels/source.h"

namespace commands::watching {

bool RunVersion::run_again_elsewhere() {
  std::optional<std::int64_t> current;
  try {
    current = service::kernels::current_version(run_.ref);
  } catch (const std::exception&) {
    // Only a safeguard: the watch goes on as it would have without it.
    return false;
  }
  if (!current) return false;
  std::lock_guard lock(mutex_);
  if (!run_.version) run_.version = current;
  return *current > *run_.version;
}

void RunVersion::follow_newest() {
  std::lock_guard lock(mutex_);
  run_.version.reset();
}

}  // namespace commands::watching

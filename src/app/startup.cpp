#include "app/startup.h"

#include <exception>
#include <mutex>

#include "state/migrate.h"

namespace app {

void guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception&) {
    // Best effort: nothing printed, the exit status untouched.
  }
}

void startup() {
  static std::once_flag once;
  std::call_once(once, [] { guarded([] { migrate::run_once(); }); });
}

}  // namespace app

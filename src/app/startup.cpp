#include "app/startup.h"

#include <exception>
#include <mutex>

namespace app {

void startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      // The legacy-profile import joins here.
    } catch (const std::exception&) {
    }
  });
}

}  // namespace app

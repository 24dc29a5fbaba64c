#include "shell/quota_refresher.h"

#include <exception>
#include <thread>

#include "base/exit.h"
#include "base/threads.h"
#include "commands/quota_cache.h"
#include "service/credentials.h"

namespace shell::repl {

RefresherParts default_refresher_parts() {
  return {
      .has_credentials = [] { return service::check_credentials(); },
      .refresh = [] { return commands::refresh_quota_cache(); },
      .sleep = [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); },
  };
}

bool start_quota_refresher(const RefresherParts& parts) {
  if (!parts.has_credentials()) return false;
  base::threads::spawn(std::string(QUOTA_THREAD_NAME), [parts] {
    while (true) {
      try {
        parts.refresh();
      } catch (const base::ProcessExit&) {
        return;  // no client to be had here: stop asking, silently
      } catch (const base::Abort& e) {
        if (!e.interrupted()) throw;
        // A Ctrl-C is the command's on the main thread; this refresh just failed.
      } catch (const std::exception&) {
        // A stale figure is the honest result of an outage; try again later.
      }
      parts.sleep(QUOTA_REFRESH_SECONDS);
    }
  }).detach();
  return true;
}

}  // namespace shell::repl

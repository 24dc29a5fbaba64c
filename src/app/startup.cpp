#include "app/startup.h"

#include <exception>
#include <mutex>

#include "base/file.h"
#include "base/made_record.h"
#include "base/signals.h"
#include "kaggle/credentials.h"
#include "state/identity.h"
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
  std::call_once(once, [] {
    // Before the import writes anything.
    base::signals::ignore_write_signals();
    base::file::set_record_locator(state::identity::config_dir);
    guarded([] { state::migrate::run_once(); });
    // A write killed midway (SIGKILL, a crash) leaves its temp file beside the state file; one
    // the record says we made, whose lock no live process holds, belongs to no write still
    // running.
    guarded([] {
      const auto& names = state::migrate::MIGRATED_FILES;
      base::file::remove_orphan_temps(state::identity::config_dir(), {names.begin(), names.end()});
    });
    // kaggle.json and the access token are rewritten the same way, each in its own folder.
    auto sweep_beside = [](const std::filesystem::path& file) {
      base::file::remove_orphan_temps(file.parent_path().empty() ? "." : file.parent_path(), {file.filename().string()});
    };
    guarded([&] { sweep_beside(kaggle::credentials_path()); });
    guarded([&] { sweep_beside(kaggle::access_token_paths()[0]); });
  });
}

}  // namespace app

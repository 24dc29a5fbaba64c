/*
 * Checks that app::guarded swallows ordinary exceptions but lets the ones that end the process
 * through, and that app::startup imports an earlier session once per process.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/error.h"
#include "base/exit.h"
#include "state/identity.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(StartupGuard, SwallowsOrdinaryFailuresOnly) {
  EXPECT_NO_THROW(app::guarded([] { throw base::OsError("disk"); }));
  EXPECT_NO_THROW(app::guarded([] { throw std::runtime_error("any"); }));
  EXPECT_THROW(app::guarded([] { throw base::Abort::interrupt(); }), base::Abort);
  EXPECT_THROW(app::guarded([] { throw base::ProcessExit(3); }), base::ProcessExit);
  EXPECT_EQ(app::PUBLISHED_VERSION, state::identity::VERSION);
}

TEST(Startup, ImportsOncePerProcess) {
  testing_support::TempDir tmp;
  testing_support::EnvGuard env;
  env.set("HOME", tmp.path().string());
  env.set("TOVRIN_CONFIG_DIR", (tmp / "cfg").string());
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TOVRIN_DATA_DIR"}) env.unset(v);
  tmp.write(".config/vollen-span/session.json", "{}");

  // Must be the first startup() in this process; after an earlier one, nothing would be imported
  // here.
  app::startup();
  EXPECT_EQ(tmp.read("cfg/session.json"), "{}");
  EXPECT_TRUE(fs::exists(tmp / "cfg" / ".migrated"));

  // Commands later in the same process (the shell's) do not repeat it.
  fs::remove_all(tmp / "cfg");
  // The .migrated marker went with the folder, so only something remembered in the process can
  // stop a second import.
  app::startup();
  EXPECT_FALSE(fs::exists(tmp / "cfg"));
}

}  // namespace

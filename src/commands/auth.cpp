#include "commands/auth.h"

#include <string>

#include "state/session.h"

namespace commands::auth {

int run(const Options&) { not_built("auth"); }

Options read(const cli::Context& ctx) {
  const cli::Args& a = ctx.args();
  return {.setup = a.get<bool>("setup"),
          .logout = a.get<bool>("logout"),
          .session_ttl = a.get<std::optional<long long>>("session_ttl"),
          .show_status = a.get<bool>("show_status")};
}

cli::Command declare(Runner<Options> runner) {
  using namespace cli;
  return command("auth",
                 {
                     para("Manage Kaggle credentials and the local session."),
                     kept({"First-time setup:", "  tovrin auth --setup"}),
                     kept({"Check what's currently cached:", "  tovrin auth --status"}),
                     kept({"Change session timeout (days):", "  tovrin auth --session-ttl 14"}),
                     kept({"Force a fresh login next time:", "  tovrin auth --logout"}),
                 })
      .param(flag({"--setup"}, "setup").describe("Interactively enter API credentials"))
      .param(flag({"--logout"}, "logout").describe("Clear the local session (force re-auth next run)"))
      .param(option({"--session-ttl"}, "session_ttl")
                 .integer()
                 .meta("DAYS")
                 .describe("How many days to remember a verified login (default: " +
                           std::to_string(session::_DEFAULT_TTL_DAYS) + ")"))
      .param(flag({"--status"}, "show_status").describe("Show session status and exit"))
      .run(bind(&read, std::move(runner)));
}

}  // namespace commands::auth

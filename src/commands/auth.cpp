#include "commands/auth.h"

#include <optional>
#include <string>

#include "base/exit.h"
#include "base/text.h"
#include "service/client_cache.h"
#include "service/credentials.h"
#include "state/identity.h"
#include "state/session.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::auth {

namespace {

std::string prog() { return std::string(state::identity::CLI_COMMAND); }

// A hand-edited record may hold any JSON there; show it as Python would.
std::string shown(const base::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_float()) return base::text::py_float(value.get<double>());
  return value.dump();
}

// Runs a sign-in; a refusal (the service layer's process exit) becomes an error line and
// status 1 instead of ending the command on its own.
template <typename SignIn>
std::optional<std::string> signed_in(SignIn&& sign_in) {
  try {
    ui::Spinner waiting("Waiting for Kaggle…");
    return sign_in();
  } catch (const base::ProcessExit& refused) {
    ui::error(refused.message().value_or("Kaggle refused the credentials."));
    return std::nullopt;
  }
}

int logout() {
  state::session::clear();
  service::reset_api_cache();
  ui::ok("Session cleared — credentials will be re-verified on the next command.");
  return base::EXIT_OK;
}

int set_ttl(long long days) {
  state::session::set_ttl(days);
  ui::ok("Session TTL updated to  " + std::to_string(days) + " day(s).");
  return base::EXIT_OK;
}

int setup(const std::optional<long long>& session_ttl) {
  ui::header("Kaggle API Setup");
  ui::info("1. Open  " + std::string(service::ACCOUNT_PAGE));
  ui::info("2. Scroll to the API section → click  'Create New Token'");
  ui::info("3. A kaggle.json file will download — enter the values below.\n");
  std::string remedy = "Run  " + prog() + " auth --setup  in a terminal.";
  std::string username = base::text::strip(ui::ask("  Kaggle username", {.remedy = remedy}));
  std::string key = base::text::strip(ui::ask("  Kaggle API key", {.hide = true, .remedy = remedy}));
  if (username.empty() || key.empty()) {
    // Saving half a pair would leave a credentials file that can only fail.
    ui::error("A Kaggle username and an API key are both needed — nothing was saved.");
    return base::EXIT_FAILED;
  }
  long long length = session_ttl && *session_ttl != 0 ? *session_ttl : state::session::DEFAULT_TTL_DAYS;

  // The pair is checked before it replaces working credentials, so a typo never lands on disk.
  ui::info("Verifying with Kaggle…");
  auto name = signed_in([&] {
    service::verify_credentials(username, key);
    return username;
  });
  if (!name) return base::EXIT_FAILED;
  auto path = service::save_credentials(username, key);
  service::reset_api_cache();
  ui::ok("Credentials saved → " + path.string());
  state::session::save(*name, length);
  ui::ok("Authenticated as  " + *name + "  (session valid for " + std::to_string(length) + " day(s))");
  return base::EXIT_OK;
}

// The sign-in record in one or two lines on the human stream.
void print_auth_status() {
  base::Json info = state::session::info();
  std::string status = info["status"].get<std::string>();
  if (status == "none") {
    ui::warn("No session on file.  Run  '" + prog() + " auth'  to verify credentials.");
  } else if (status == "valid") {
    ui::ok("Logged in as  " + shown(info["username"]));
    ui::info("Session expires in  " + shown(info["remaining"]) + "  (TTL: " + shown(info["ttl_days"]) + "d)");
  } else {
    ui::warn("Session expired for  " + shown(info["username"]) + "  —  run  '" + prog() + " auth'  to refresh.");
  }
}

int check() {
  ui::header("Kaggle Auth");
  if (!service::check_credentials()) {
    ui::warn("No credentials found.");
    ui::info("Run  '" + prog() + " auth --setup'  to configure.");
    return base::EXIT_FAILED;
  }
  print_auth_status();
  if (state::session::is_valid()) return base::EXIT_OK;
  ui::info("Session expired — re-verifying credentials…");
  auto name = signed_in([] { return service::whoami(true)["username"].get<std::string>(); });
  if (!name) return base::EXIT_FAILED;
  long long length = state::session::get_ttl();
  state::session::save(*name, length);
  ui::ok("Re-authenticated as  " + *name + "  (session valid for " + std::to_string(length) + " day(s))");
  return base::EXIT_OK;
}

}  // namespace

int run(const Options& opts) {
  if (opts.logout) return logout();
  if (opts.show_status) {
    print_auth_status();
    return base::EXIT_OK;
  }
  if (opts.session_ttl && !opts.setup) return set_ttl(*opts.session_ttl);
  if (opts.setup) return setup(opts.session_ttl);
  return check();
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
      .param(flag({"--setup"}, "setup").describe("Interactively enter API credentials").to(&Options::setup))
      .param(flag({"--logout"}, "logout")
                 .describe("Clear the local session (force re-auth next run)")
                 .to(&Options::logout))
      .param(option({"--session-ttl"}, "session_ttl")
                 .integer()
                 .meta("DAYS")
                 .describe("How many days to remember a verified login (default: " +
                           std::to_string(state::session::DEFAULT_TTL_DAYS) + ")")
                           .to(&Options::session_ttl))
      .param(flag({"--status"}, "show_status").describe("Show session status and exit").to(&Options::show_status))
      .run(bind(std::move(runner)));
}

}  // namespace commands::auth

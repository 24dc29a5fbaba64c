#include "commands/auth.h"

#include <filesystem>
#include <optional>
#include <string>

#include "base/exit.h"
#include "base/python_text.h"
#include "base/text.h"
#include "commands/ending.h"
#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"
#include "service/client_cache.h"
#include "service/credentials.h"
#include "service/failures.h"
#include "service/kaggle_text.h"
#include "state/identity.h"
#include "state/session.h"
#include "ui/messages.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands::auth {

namespace {

std::string prog() { return std::string(state::identity::CLI_COMMAND); }

// Runs a sign-in; a failed one (no client to be had, or a token file of the user's in the
// way) becomes an error line and status 1 instead of ending the command on its own.
template <typename SignIn>
std::optional<service::SignIn> signed_in(SignIn&& sign_in) {
  try {
    ui::Spinner waiting("Waiting for Kaggle…");
    return sign_in();
  } catch (const service::NoClient& failed) {
    ui::error(failure_text(failed));
  } catch (const service::TokenFileKept& kept) {
    ui::error(failure_text(kept));
  }
  return std::nullopt;
}

// The user name. A token pasted here by mistake (its question comes next), or its first line
// when the paste was cut in two, is neither taken nor repeated anywhere: the question is asked
// again.
std::string ask_username(const std::string& remedy) {
  while (true) {
    std::string username = base::text::strip(ui::ask("  Kaggle username", {.remedy = remedy}));
    if (!kaggle::holds_secret(username) && !kaggle::ends_in_token_start(username)) return username;
    ui::warn("That looks like an access token, not a username: paste it at the API key question, where it is hidden.");
  }
}

int logout() {
  service::sign_out();
  ui::ok("Session cleared — credentials will be re-verified on the next command.");
  return base::EXIT_OK;
}

int set_ttl(long long days) {
  service::set_session_ttl(days);
  ui::ok("Session TTL updated to  " + std::to_string(days) + " day(s).");
  return base::EXIT_OK;
}

int setup(const std::optional<long long>& session_ttl) {
  ui::header("Kaggle API Setup");
  ui::info("1. Open  " + std::string(service::ACCOUNT_PAGE));
  ui::info("2. Scroll to the API section → API Tokens → click  'Generate New Token'  and copy the token");
  ui::info("   (or Legacy API Credentials → click  'Create Legacy API Key'  for a kaggle.json file)");
  ui::info("3. Enter your username, then paste the token — or the key from kaggle.json — as the API key.\n");
  std::string remedy = "Run  " + prog() + " auth --setup  in a terminal.";
  std::string username = ask_username(remedy);
  std::string key = base::text::strip(ui::ask("  Kaggle API key", {.hide = true, .remedy = remedy}));
  // A token names its own user; a key without one would leave a credentials file that can only fail.
  if (key.empty() || (username.empty() && !kaggle::is_access_token(key))) {
    ui::error("A Kaggle username and an API key are both needed — nothing was saved.");
    return base::EXIT_FAILED;
  }
  long long length = session_ttl && *session_ttl != 0 ? *session_ttl : state::session::DEFAULT_TTL_DAYS;

  ui::info("Verifying with Kaggle…");
  auto done = signed_in([&] {
    return service::sign_in(username, key, length,
                            [](const std::filesystem::path& file) { ui::ok("Credentials saved → " + file.string()); });
  });
  if (!done) return base::EXIT_FAILED;
  ui::ok("Authenticated as  " + service::shown_text(done->username) + "  (session valid for " +
         std::to_string(done->ttl_days) + " day(s))");
  if (!done->ahead.empty()) {
    ui::warn("Credentials in  " + done->ahead + "  are read first and stay in use — remove them to use the new ones.");
  }
  return base::EXIT_OK;
}

// The sign-in record in one or two lines on the human stream.
void print_auth_status() {
  state::session::Info info = state::session::info();
  info.username = service::shown_text(info.username);  // the name Kaggle gave
  // With no credentials at all only the setup can sign in: a bare `auth` would send there too.
  const bool nothing_to_verify = info.status != state::session::Status::valid && !service::check_credentials();
  if (info.status == state::session::Status::none && nothing_to_verify) {
    ui::warn("No session on file.  Run  '" + prog() + " auth --setup'  to sign in.");
  } else if (info.status == state::session::Status::none) {
    ui::warn("No session on file.  Run  '" + prog() + " auth'  to verify credentials.");
  } else if (info.status == state::session::Status::valid && !service::session_counts()) {
    // Naming the record's user would claim a sign-in the credentials in use never had.
    ui::warn("Session on file for  " + info.username + "  was not verified with the credentials in use  —  run  '" +
             prog() + " auth'  to verify them.");
  } else if (info.status == state::session::Status::valid) {
    ui::ok("Logged in as  " + info.username);
    ui::info("Session expires in  " + info.remaining + "  (TTL: " + info.ttl_days + "d)");
  } else if (nothing_to_verify) {
    ui::warn("Session expired for  " + info.username + "  —  run  '" + prog() + " auth --setup'  to sign in.");
  } else {
    ui::warn("Session expired for  " + info.username + "  —  run  '" + prog() + " auth'  to refresh.");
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
  if (service::session_is_valid()) return base::EXIT_OK;
  ui::info("Session expired — re-verifying credentials…");
  auto renewed = signed_in(service::sign_in_again);
  if (!renewed) return base::EXIT_FAILED;
  ui::ok("Re-authenticated as  " + service::shown_text(renewed->username) + "  (session valid for " +
         std::to_string(renewed->ttl_days) + " day(s))");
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
  return command(HEAD,
                 {
                     kept({"First-time setup:", "  tovrin auth --setup"}),
                     kept({"Credentials come from " + std::string(service::ACCOUNT_PAGE) + ", either:",
                           "  an access token: API Tokens → Generate New Token",
                           "  or a kaggle.json: Legacy API Credentials → Create Legacy API Key"}),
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

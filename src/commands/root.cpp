#include "commands/root.h"

#include "cli/errors.h"
#include "commands/aliases.h"
#include "commands/auth.h"
#include "commands/commands_cmd.h"
#include "commands/dataset/group.h"
#include "commands/declare.h"
#include "commands/notebooks.h"
#include "commands/paths/group.h"
#include "commands/quota.h"
#include "commands/repl_cmd.h"
#include "commands/run/convert.h"
#include "commands/run/execute.h"
#include "commands/run/init.h"
#include "commands/run/logs.h"
#include "commands/run/pull.h"
#include "commands/run/push.h"
#include "commands/run/run.h"
#include "commands/run/status.h"
#include "commands/run/watch.h"
#include "commands/runtime/group.h"
#include "commands/sections.h"
#include "commands/terminal_check.h"
#include "commands/ui_cmd.h"
#include "commands/whoami.h"
#include "state/identity.h"
#include "ui/banner.h"
#include "ui/json.h"

namespace commands {

namespace {

FrontEnds& installed_front_ends() {
  static FrontEnds front_ends;
  return front_ends;
}

// Runs before the named command, or alone on a bare call.
int root_callback(cli::Context& ctx, const FrontEnds& front_ends) {
  if (ctx.invoked_subcommand()) return 0;
  if (!interactive_ok()) no_args_is_help(ctx);
  if (!front_ends.shell) not_built("repl");
  return front_ends.shell(root_of(ctx));
}

// Every command below the root, in registration order: its head and how to declare it whole.
struct Registered {
  cli::Head head;
  std::function<cli::Command()> declare;
};

std::vector<Registered> registered(const FrontEnds& front_ends) {
  return {
      {repl_cmd::HEAD, [front_ends] { return repl_cmd::declare(front_ends); }},
      {ui_cmd::HEAD, [front_ends] { return ui_cmd::declare(front_ends); }},
      {auth::HEAD, [] { return auth::declare(); }},
      {whoami::HEAD, [] { return whoami::declare(); }},
      {commands_cmd::HEAD, [] { return commands_cmd::declare(); }},
      {paths::HEAD, [] { return paths::declare(); }},
      {dataset::HEAD, [] { return dataset::declare(); }},
      {notebooks::HEAD, [] { return notebooks::declare(); }},
      {init::HEAD, [] { return init::declare(); }},
      {push::HEAD, [] { return push::declare(); }},
      {status::HEAD, [] { return status::declare(); }},
      {watch::HEAD, [] { return watch::declare(); }},
      {logs::HEAD, [] { return logs::declare(); }},
      {pull::HEAD, [] { return pull::declare(); }},
      {run::HEAD, [] { return run::declare(); }},
      {convert::HEAD, [] { return convert::declare(); }},
      {runtime::HEAD, [] { return runtime::declare(); }},
      {execute::HEAD, [] { return execute::declare(); }},
      {quota::HEAD, [] { return quota::declare(); }},
  };
}

}  // namespace

void set_json_mode(cli::Context&, const cli::Value& value) {
  if (value == cli::Value{true}) ui::set_json(true);
}

void no_args_is_help(const cli::Context& ctx) { throw cli::NoArgsIsHelp(ctx); }

cli::Command build_root(const FrontEnds& front_ends, Declared declared) {
  using namespace cli;
  // The banner is rendered once, here, so its colour follows the decision made at start-up.
  Command root = group(std::string(state::identity::CLI_COMMAND), parse_help(ui::banner()))
                     .param(version_option(std::string(state::identity::VERSION)))
                     .param(flag({"--json"}, "json_mode")
                                .not_passed()
                                .eager_with(&set_json_mode)
                                .describe("Emit machine-readable JSON on stdout (for scripts and editors)"))
                     .run([front_ends](Context& ctx) { return root_callback(ctx, front_ends); });
  std::vector<Registered> all = registered(front_ends);
  root.commands.reserve(all.size());
  for (Registered& r : all) {
    root.commands.push_back(declared == Declared::Whole ? r.declare() : stub(r.head, std::move(r.declare)));
  }
  root.invoke_without_command = true;
  root.help_names = {"-h", "--help"};
  root.hooks = {.get_command = &aliased_get_command,
                .resolve_command = &aliased_resolve_command,
                .format_commands = &format_commands};
  return root;
}

void set_front_ends(FrontEnds front_ends) { installed_front_ends() = std::move(front_ends); }

const cli::Command& root() {
  static const cli::Command tree = build_root(installed_front_ends());
  return tree;
}

const cli::Command& one_shot_root() {
  static const cli::Command tree = build_root(installed_front_ends(), Declared::OnReach);
  return tree;
}

}  // namespace commands

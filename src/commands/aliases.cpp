/*
 * Resolves the first word of a command line at the root, adding retired names and spelling
 * suggestions to the framework's own lookup. Resolution first asks for a suggestion and throws a
 * usage error if there is one; otherwise the framework resolves the word. The suggestion check
 * must let retired names through, or they would be rejected before their replacement could run.
 */
#include "commands/aliases.h"

#include <ostream>

#include "base/python_text.h"
#include "base/text.h"
#include "base/unicode.h"
#include "cli/errors.h"
#include "cli/group.h"
#include "commands/similarity.h"
#include "state/identity.h"

namespace commands {

std::optional<std::string> resolve_alias(std::string_view cmd_name) {
  for (const auto& [retired, current] : DEPRECATED_COMMAND_ALIASES) {
    if (retired == cmd_name) return std::string(current);
  }
  return std::nullopt;
}

std::optional<std::string> suggest_command(std::string_view name, const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  double best_ratio = 0;
  for (const auto& candidate : candidates) {
    double r = similarity_ratio(candidate, name);
    if (r < SUGGESTION_CUTOFF) continue;
    // The name comparison settles ties, so the result does not depend on candidate order: with
    // "push" and "pull" both at 0.75, "push" wins whichever comes first.
    if (!best || r > best_ratio || (r == best_ratio && candidate > *best)) {
      best = candidate;
      best_ratio = r;
    }
  }
  return best;
}

std::string no_such_command_message(std::string_view name, const std::optional<std::string>& suggestion) {
  std::string message = "No such command " + base::python::repr(name) + ".";
  if (suggestion && !suggestion->empty()) message += "  Did you mean " + base::python::repr(*suggestion) + "?";
  return message;
}

const cli::Command* aliased_get_command(const cli::Context& ctx, std::string_view cmd_name) {
  if (const cli::Command* cmd = cli::default_get_command(ctx, cmd_name)) return cmd;
  std::optional<std::string> replacement = resolve_alias(cmd_name);
  if (!replacement) return nullptr;
  // Completion walks the line without printing; the notice belongs to a real dispatch.
  if (!ctx.resilient()) {
    std::string prog(state::identity::CLI_COMMAND);
    ctx.err() << "DeprecationWarning: '" << prog << " " << cmd_name
              << "' is deprecated and will be removed in a future release.  Use '" << prog << " " << *replacement
              << "' instead.\n";
    ctx.err().flush();
  }
  // Uses the framework's lookup, not this function again, so a replacement is not itself looked up
  // as a retired name.
  return cli::default_get_command(ctx, *replacement);
}

std::optional<std::string> suggestion_for(const cli::Context& ctx, const std::vector<std::string>& args) {
  if (args.empty() || ctx.resilient()) return std::nullopt;
  const std::string& name = args.front();
  // Decoded so that the test below sees a whole first character, not one byte of a UTF-8 sequence;
  // "--help" starts with a dash and gets no suggestion.
  std::u32string cps = base::text::decode(name);
  // Options, paths and other non-words are the framework's to handle.
  if (cps.empty() || !base::unicode::is_alnum(cps.front())) return std::nullopt;
  if (cli::default_get_command(ctx, name)) return std::nullopt;
  // A retired name such as "list" counts as known only while its replacement is registered. The
  // framework's lookup is used here because aliased_get_command() would print the notice during a
  // mere check.
  if (auto replacement = resolve_alias(name); replacement && cli::default_get_command(ctx, *replacement)) {
    return std::nullopt;
  }
  std::vector<std::string> candidates;
  for (const auto& cmd : ctx.command().commands) candidates.push_back(cmd.name);
  return suggest_command(name, candidates);
}

cli::Resolution aliased_resolve_command(const cli::Context& ctx, const std::vector<std::string>& args) {
  if (auto suggestion = suggestion_for(ctx, args)) {
    // args.front() exists here, since suggestion_for() returns nothing for an empty list.
    throw cli::UsageError(no_such_command_message(args.front(), suggestion));
  }
  return cli::default_resolve_command(ctx, args);
}

}  // namespace commands

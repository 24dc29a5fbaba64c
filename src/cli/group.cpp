/*
 * Finds a group's commands, giving its hooks the first say. The plain functions dispatch to a hook
 * or a default. A hook may call its default_ counterpart, but calling the dispatcher for the same
 * step would recurse without end.
 */
#include "cli/group.h"

#include "base/python_text.h"
#include "cli/context.h"
#include "cli/errors.h"

namespace cli {

const Command* get_command(const Context& ctx, std::string_view name) {
  const Command& group = ctx.command();
  if (group.hooks.get_command) return group.hooks.get_command(ctx, name);
  return default_get_command(ctx, name);
}

const Command* default_get_command(const Context& ctx, std::string_view name) {
  return ctx.command().child(name);
}

Resolution resolve_command(const Context& ctx, const std::vector<std::string>& args) {
  const Command& group = ctx.command();
  if (group.hooks.resolve_command) return group.hooks.resolve_command(ctx, args);
  return default_resolve_command(ctx, args);
}

Resolution default_resolve_command(const Context& ctx, const std::vector<std::string>& args) {
  Resolution r;
  // No arguments gives a null command, not an error.
  if (args.empty()) return r;
  r.name = args.front();
  r.rest.assign(args.begin() + 1, args.end());
  // Uses the dispatcher, so a group replacing only get_command still affects resolution.
  r.command = get_command(ctx, r.name);
  if (!r.command && !ctx.resilient()) {
    throw UsageError("No such command " + base::python::repr(r.name) + ".");
  }
  return r;
}

}  // namespace cli

/*
 * Runs a command line from the root down to the command it names and turns the outcome into an
 * exit status. run_in() parses one level, then either calls the command or resolves the next word
 * and recurses with a child context. invoke() converts Exit into a status, and main() passes the
 * other exceptions to ending_status(). walk() descends through the same levels in a loop but calls
 * no callbacks, recording how far the words lead.
 */
#include "cli/run.h"

#include <memory>

#include "base/python_text.h"
#include "cli/errors.h"
#include "cli/group.h"
#include "cli/parse.h"
#include "cli/prompt.h"
#include "cli/streams.h"
#include "term/sanitize.h"

namespace cli {

namespace {

int call(Context& ctx) {
  const Callback& cb = ctx.command().callback;
  if (!cb) return 0;
  return cb(ctx);
}

void warn_deprecated_command(const Context& ctx) {
  const auto& note = ctx.command().deprecated;
  if (!note) return;
  std::string line = "DeprecationWarning: The command '" + ctx.info_name() + "' is deprecated";
  if (!note->empty()) line += "; " + *note;
  ctx.err() << line << ".\n";
  ctx.err().flush();
}

// The confirmation flag: given, or a "yes" from a person who can answer, lets the command run.
void confirm_if_needed(const Context& ctx) {
  for (const auto& p : ctx.command().params) {
    if (!p.confirm) continue;
    // The flag is stored unexposed, so it is read through hidden_value() and not from the
    // callback's arguments.
    const Value* given = ctx.hidden_value(p.name);
    if (given && *given == Value{true}) continue;
    Asker& asker = ctx.asker();
    // unanswerable() does not return, so confirm() is reached only when somebody can answer.
    if (!asker.can_ask()) asker.unanswerable(*p.confirm, "NEEDS_CONFIRMATION");
    if (!asker.confirm(*p.confirm, false)) throw base::Abort(base::Abort::Cause::Declined);
  }
}

int run_in(Context& ctx, const std::vector<std::string>& args) {
  try {
    std::vector<std::string> rest = parse_args(ctx, args);
    if (std::optional<int> status = ctx.finished()) return *status;
    const Command& cmd = ctx.command();
    if (!cmd.is_group) {
      warn_deprecated_command(ctx);
      confirm_if_needed(ctx);
      return call(ctx);
    }
    if (rest.empty()) {
      // The order matters: a group that may run alone does so even with no words. Otherwise an
      // empty line raises NoArgsIsHelp, while a line holding only options is a usage error.
      if (cmd.invoke_without_command) return call(ctx);
      if (args.empty()) throw NoArgsIsHelp(ctx);
      throw UsageError("Missing command.");
    }
    Resolution r = resolve_command(ctx, rest);
    if (!r.command) throw UsageError("No such command " + base::python::repr(r.name) + ".");
    ctx.set_invoked_subcommand(r.name);
    call(ctx);  // the group's own callback; the line's status is the command's
    // Holds a command built by body() and is declared before `sub`, so it is destroyed after the
    // child context and the recursive run that use it.
    std::optional<Command> whole;
    const Command* next = r.command->body ? &whole.emplace(r.command->body()) : r.command;
    Context sub(*next, r.name, &ctx, ctx.options());
    return run_in(sub, r.rest);
  } catch (UsageError& e) {
    // The innermost level catches first, so the error meets the context of the command that raised
    // it before those of its parents. Rethrowing with a bare throw keeps the same exception
    // object.
    e.attach(ctx);
    throw;
  }
}

}  // namespace

int invoke(const Command& root, const std::vector<std::string>& args, const RunOptions& opts) {
  Context ctx(root, opts.prog_name, nullptr, opts);
  try {
    return run_in(ctx, args);
  } catch (const Exit& e) {
    return e.code();
  }
}

// `ending` must hold an exception. Nullopt means the type is not one handled here, and main() then
// rethrows it.
std::optional<int> ending_status(const std::exception_ptr& ending, std::ostream& err, Mode mode) {
  try {
    std::rethrow_exception(ending);
  } catch (const base::ProcessExit& e) {
    if (e.message()) {
      // The message may quote Kaggle or a file: on a terminal it must not drive the screen.
      err << (is_terminal(err) ? term::sanitize(*e.message()) : *e.message()) << "\n";
      err.flush();
    }
    return e.status();
  } catch (const Exit& e) {
    return e.code();
  } catch (const base::Abort& e) {
    // An interrupt in shell mode returns its own status silently; in other modes it prints
    // "Aborted." and returns EXIT_FAILED, like a declined confirmation.
    if (mode == Mode::Shell && e.interrupted()) return base::EXIT_INTERRUPTED;
    err << "Aborted.\n";
    err.flush();
    return base::EXIT_FAILED;
  } catch (const Error& e) {
    e.show(err);
    err.flush();
    return e.exit_code();
  } catch (...) {
    return std::nullopt;
  }
}

int main(const Command& root, const std::vector<std::string>& args, const RunOptions& opts) {
  try {
    return invoke(root, args, opts);
  } catch (...) {
    std::ostream& err = opts.err ? *opts.err : standard_err();
    if (auto status = ending_status(std::current_exception(), err, Mode::OneShot)) return *status;
    throw;
  }
}

Walk walk(const Command& root, const std::vector<std::string>& args, const RunOptions& opts) {
  Walk w;
  // Contexts are held by pointer so that their addresses stay fixed while the vector grows; each
  // child is given its parent's address.
  std::vector<std::unique_ptr<Context>> chain;
  chain.push_back(std::make_unique<Context>(root, opts.prog_name, nullptr, opts));
  chain.back()->set_resilient(true);
  std::vector<std::string> words = args;
  try {
    while (true) {
      Context& ctx = *chain.back();
      w.leaf = &ctx.command();
      std::vector<std::string> rest = parse_args(ctx, words);
      w.values = ctx.args();
      w.rest = rest;
      if (!ctx.command().is_group || rest.empty()) break;
      Resolution r = resolve_command(ctx, rest);
      if (!r.command) break;
      const Command* next = r.command;
      // A built command is owned by `w.declared`, so `w.leaf` still points to a live object after
      // the walk is returned.
      if (next->body) next = w.declared.emplace_back(std::make_shared<const Command>(next->body())).get();
      w.path.push_back(r.name);
      chain.push_back(std::make_unique<Context>(*next, r.name, &ctx, opts));
      words = r.rest;
      // Set before the next parse, so if that throws, the result already names the subcommand,
      // with no values and its words still unread.
      w.leaf = next;
      w.values = Args{};
      w.rest = words;
    }
  } catch (...) {
    // A hook that failed in resilient mode leaves the walk where it got to.
  }
  return w;
}

}  // namespace cli

/*
 * Builds the Param records that parse_args later reads. A declaration starts from a free function
 * such as option() or argument(), then passes through chained builders; these are
 * rvalue-qualified, so each changes the same temporary and hands it on until the result is stored.
 * The text helpers turn a finished record into wording for help and errors. The version and help
 * options carry hooks that print, flush and call ctx.finish(0), which parse_args checks after each
 * parameter it processes.
 */
#include "cli/param.h"

#include <ostream>
#include <utility>

#include "cli/context.h"
#include "cli/errors.h"

namespace cli {

Param&& Param::integer() && {
  type = Type::Integer;
  return std::move(*this);
}

Param&& Param::real() && {
  type = Type::Float;
  return std::move(*this);
}

Param&& Param::choice(std::vector<std::string> words) && {
  type = Type::Choice;
  choices = std::move(words);
  return std::move(*this);
}

Param&& Param::path_check(PathCheck check) && {
  type = Type::Path;
  path = check;
  return std::move(*this);
}

// Replaces the default with an empty list, so default_to() has to come after this call in the
// chain or its value is lost.
Param&& Param::repeatable() && {
  multiple = true;
  default_value = std::vector<std::string>{};
  return std::move(*this);
}

Param&& Param::variadic() && {
  nargs = -1;
  return std::move(*this);
}

Param&& Param::optional() && {
  required = false;
  return std::move(*this);
}

Param&& Param::shows_default() && {
  show_default = true;
  return std::move(*this);
}

Param&& Param::describe(std::string text) && {
  help = std::move(text);
  return std::move(*this);
}

Param&& Param::meta(std::string placeholder) && {
  metavar = std::move(placeholder);
  return std::move(*this);
}

Param&& Param::at_least(long long bound) && {
  min = bound;
  return std::move(*this);
}

Param&& Param::at_most(long long bound) && {
  max = bound;
  return std::move(*this);
}

Param&& Param::mark_deprecated(std::string note) && {
  deprecated = std::move(note);
  return std::move(*this);
}

Param&& Param::mark_hidden() && {
  hidden = true;
  return std::move(*this);
}

Param&& Param::eager_with(OnParse hook) && {
  eager = true;
  on_parse = std::move(hook);
  return std::move(*this);
}

Param&& Param::not_passed() && {
  expose = false;
  return std::move(*this);
}

std::vector<std::string> Param::all_opts() const {
  std::vector<std::string> all = opts;
  all.insert(all.end(), secondary_opts.begin(), secondary_opts.end());
  return all;
}

// Secondary spellings are left out, so a pair is named by its "on" spelling. An argument with no
// display name falls back to its callback name.
std::string Param::error_hint() const {
  if (is_argument()) return "'" + (opts.empty() ? name : opts.front()) + "'";
  std::string hint;
  for (const auto& o : opts) {
    if (!hint.empty()) hint += " / ";
    hint += "'" + o + "'";
  }
  return hint;
}

std::string Param::value_metavar() const {
  if (!metavar.empty()) return metavar;
  switch (type) {
    case Type::Integer:
      return "INTEGER";
    case Type::Float:
      return "FLOAT";
    case Type::Choice: {
      std::string m = "[";
      for (size_t i = 0; i < choices.size(); ++i) m += (i ? "|" : "") + choices[i];
      return m + "]";
    }
    case Type::Path:
      // The narrower word appears when exactly one kind is accepted; with both or neither, the
      // placeholder is PATH.
      if (!path.dir_okay && path.file_okay) return "FILE";
      if (!path.file_okay && path.dir_okay) return "DIRECTORY";
      return "PATH";
    case Type::Flag:
      return "";
    case Type::Text:
      break;
  }
  return "TEXT";
}

std::string Param::range_text() const {
  if (min && max) return std::to_string(*min) + "<=x<=" + std::to_string(*max);
  if (min) return "x>=" + std::to_string(*min);
  if (max) return "x<=" + std::to_string(*max);
  return "";
}

Param option(std::vector<std::string> opts, std::string name) {
  Param p;
  p.opts = std::move(opts);
  p.name = std::move(name);
  return p;
}

Param flag(std::vector<std::string> opts, std::string name) {
  Param p = option(std::move(opts), std::move(name));
  p.type = Type::Flag;
  p.default_value = false;
  return p;
}

// Starts from option() rather than flag(), which would set the default to false and make "neither
// typed" look the same as "off typed".
Param on_off(std::string on, std::string off, std::string name) {
  Param p = option({std::move(on)}, std::move(name));
  p.type = Type::Flag;
  p.secondary_opts = {std::move(off)};
  return p;  // absent by default
}

Param argument(std::string display, std::string name) {
  Param p;
  p.kind = ParamKind::Argument;
  p.opts = {std::move(display)};
  p.name = std::move(name);
  p.required = true;
  return p;
}

// Not exposed, so process() files the answer as a hidden value under "yes", where
// confirm_if_needed() looks it up before asking the question.
Param confirmation(std::string question) {
  Param p = flag({"--yes"}, "yes");
  p.help = "Confirm the action without prompting.";
  p.expose = false;
  p.confirm = std::move(question);
  return p;
}

Param version_option(std::string version, std::vector<std::string> opts) {
  Param p = flag(std::move(opts), "version");
  p.help = "Show the version and exit.";
  p.expose = false;
  p.eager = true;
  p.on_parse = [version = std::move(version)](Context& ctx, const Value& value) {
    // The hook also runs when the flag was not typed, receiving the default false; without this
    // test every ordinary line would print the version and stop.
    if (value != Value{true}) return;
    ctx.out() << ctx.prog_name() << ", version " << version << "\n";
    ctx.out().flush();
    ctx.finish(0);
  };
  return p;
}

}  // namespace cli

namespace cli {

Param help_option(const std::vector<std::string>& names) {
  Param p = flag(names, "help");
  p.help = "Show this message and exit.";
  p.expose = false;
  p.eager = true;
  p.on_parse = [](Context& ctx, const Value& value) {
    if (value != Value{true}) return;
    ctx.out() << ctx.help();
    ctx.out().flush();
    ctx.finish(0);
  };
  return p;
}

}  // namespace cli

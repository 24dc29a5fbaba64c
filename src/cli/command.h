// Commands and groups as data: what `declare()` returns, what the framework runs, and what
// completion, the palette and the command list read.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/param.h"

namespace cli {

class Context;
class HelpFormatter;
struct Command;

/// One help paragraph. A kept paragraph prints line by line as stored; any other is joined
/// and rewrapped to the help width.
struct Paragraph {
  bool keep = false;
  std::vector<std::string> lines;
};
/// A help text: the first paragraph is the one-line summary.
using Help = std::vector<Paragraph>;

/// A rewrapped paragraph.
Paragraph para(std::string text);
Paragraph para(std::vector<std::string> lines);
Paragraph para(std::initializer_list<std::string> lines);
/// A paragraph kept as written (line breaks and leading blanks survive).
Paragraph kept(std::vector<std::string> lines);
/// Reads help written in the classic text form (the output layer's banner is one): paragraphs
/// separated by empty lines, a paragraph whose first line is only "\b" kept as written (that
/// line never printed). The common indentation of the lines is removed first.
Help parse_help(std::string_view text);

/// Runs a command with its parsed values; returns the exit status (0 normally).
using Callback = std::function<int(Context&)>;

/// What resolving a group's first argument gives: the name as typed, the command it names and
/// the words left for that command.
struct Resolution {
  std::string name;
  const Command* command = nullptr;
  std::vector<std::string> rest;
};

/// A group's replaceable steps (the root group replaces all three); empty means the
/// framework's default, which the replacements may call (see run.h).
struct GroupHooks {
  /// One name's command, or null. Must never throw; must print nothing in resilient mode.
  std::function<const Command*(const Context&, std::string_view)> get_command;
  /// The first argument's command; throws UsageError when nothing fits.
  std::function<Resolution(const Context&, const std::vector<std::string>&)> resolve_command;
  /// Writes the command listing of the group's help.
  std::function<void(const Context&, HelpFormatter&)> format_commands;
};

struct Command {
  std::string name;
  Help help;
  std::vector<Param> params;                ///< declaration order (the help option is not one)
  bool hidden = false;                      ///< left out of help listings and the palette
  std::optional<std::string> deprecated;    ///< the note ("" for a plain mark)
  Callback callback;                        ///< may be empty: does nothing, status 0

  bool is_group = false;
  bool invoke_without_command = false;      ///< groups: run the callback with no command named
  std::vector<Command> commands;            ///< groups: registration order
  GroupHooks hooks;
  /// Help option spellings; set at the root and inherited by every command below when empty.
  std::vector<std::string> help_names;
  /// Set on a stub: only the head (name, summary, marks, is_group) is filled in, and invoke
  /// declares the whole command from this when the line reaches it. A one-shot run then pays
  /// for declaring the one command it runs, not all of them.
  std::function<Command()> body;

  // Builders.
  Command&& add(Command sub) &&;
  Command&& param(Param p) &&;
  Command&& run(Callback cb) &&;
  Command&& mark_hidden() &&;
  Command&& mark_deprecated(std::string note = {}) &&;

  /// The registered command of that exact name, or null. Never prints, never fails.
  const Command* child(std::string_view sub) const;
  Command* child(std::string_view sub);
  /// Registered commands ordered by name (code points), as help lists them.
  std::vector<const Command*> sorted_commands() const;
  /// The declared parameter of that name, or null.
  const Param* param_named(std::string_view pname) const;
  /// The first declared parameter with the option spelling `opt`, or null.
  const Param* param_for_option(std::string_view opt) const;
};

/// What listings show of a command before it is declared: its name, its summary (the first
/// paragraph of its help) and its marks. Constant data: a tree of stubs is built from these
/// without running any command's own code.
struct Head {
  std::string_view name;
  std::string_view summary;
  bool is_group = false;
  bool hidden = false;
  std::optional<std::string_view> deprecated;  ///< the note ("" for a plain mark)
};

/// A command with a help text.
Command command(std::string name, Help help = {});
/// The command `head` names (a group when it says so): the summary, then `more`, as its help.
Command command(const Head& head, Help more = {});
/// A group: running it without a command shows its help on standard error (status 2).
Command group(std::string name, Help help = {});

/// A stub of the command `head` names: its help only the summary, which is all listings read;
/// invoke and walk declare the whole command with `body` (made from the same head) when a line
/// reaches it.
Command stub(const Head& head, std::function<Command()> body);

/// The one-line summary of a command's help for `limit` characters: the first paragraph,
/// cut after its first sentence, or at a word with "..." added, so it never exceeds `limit`.
std::string short_help(const Command& cmd, size_t limit);
/// " (DEPRECATED: note)", " (DEPRECATED)" or "" for the command's mark.
std::string deprecation_mark(const std::optional<std::string>& deprecated);

/// The command at a path of exact names below `root` (empty path: root), or null.
const Command* find(const Command& root, const std::vector<std::string>& path);
Command* find(Command& root, const std::vector<std::string>& path);

}  // namespace cli

/*
 * Carries out the words the shell answers itself and holds the help text shown for them. The
 * builtins() table maps each typed word to a function that reads or changes the shared Session,
 * prints through ui and returns an exit code, except for leaving, which is thrown. The project
 * folder set by use is what pwd reports and what the ui command line is dispatched with. Help
 * output joins fixed groups with sections built from the live command tree, all laid out by
 * help_block.
 */
#include "shell/builtins.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/env.h"
#include "base/error.h"
#include "base/exit.h"
#include "base/path.h"
#include "base/text.h"
#include "commands/root.h"
#include "commands/sections.h"
#include "project/runtime/document.h"
#include "shell/dispatch.h"
#include "state/identity.h"
#include "ui/messages.h"

namespace shell::repl {

namespace fs = std::filesystem;

namespace {

const std::string PROG(state::identity::CLI_COMMAND);
const std::string MARKER(PROJECT_MARKER);

// The working folder for messages; a folder deleted under the shell still has a name to show.
std::string cwd_text() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? base::env::get_or("PWD", ".") : cwd.string();
}

// Existence tests never fail: a folder the user may not look into has no marker to find.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool has_marker(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / MARKER, ec);
}

// "~" expanded, made absolute, "." and ".." and links resolved (a missing path still
// resolves); an error names the system's reason.
std::optional<fs::path> resolve_folder(const std::string& word, std::string* error) {
  // Declared outside the try so that the later steps, and their error text, can use the expanded
  // form of the word.
  fs::path expanded;
  try {
    expanded = base::env::expand_user(word);
  } catch (const base::OsError& e) {
    *error = word + ": " + e.what();
    return std::nullopt;
  }
  std::error_code ec;
  // An empty word stands for the current folder, so it is replaced by "." before being made
  // absolute.
  fs::path absolute = fs::absolute(expanded.empty() ? fs::path(".") : expanded, ec);
  // weakly_canonical resolves links in the part of the path that exists and only tidies the rest,
  // so a missing folder passes here; builtin_use tests for a real folder afterwards.
  if (!ec) absolute = fs::weakly_canonical(absolute, ec);
  if (ec) {
    *error = expanded.string() + ": " + ec.message();
    return std::nullopt;
  }
  return fs::path(base::path::text(absolute));
}

int builtin_use(Session& session, const std::vector<std::string>& args, const ShellEnv&) {
  if (args.empty()) {
    // Without a folder the stored project is dropped, and pwd reports the working folder again.
    session.project.reset();
    ui::info("No project set — commands run in " + cwd_text());
    return base::EXIT_OK;
  }
  if (args.size() > 1) {
    ui::error("use takes one folder.  Quote it if the path contains spaces.");
    return base::EXIT_FAILED;
  }
  std::string error;
  std::optional<fs::path> resolved = resolve_folder(args[0], &error);
  if (!resolved) {
    ui::error(error);
    return base::EXIT_FAILED;
  }
  // A word holding a NUL byte would name a shorter path to the system than the one shown.
  if (args[0].find('\0') != std::string::npos || !is_folder(*resolved)) {
    ui::error("Not a folder: " + resolved->string());
    return base::EXIT_FAILED;
  }
  // Assigned only after each check has passed, so a mistyped folder leaves the earlier project in
  // place.
  session.project = *resolved;
  ui::ok("Project: " + resolved->string());
  // A missing marker does not refuse the folder: the project has to be settable before init has
  // written anything into it.
  if (!has_marker(*resolved)) ui::note("No " + MARKER + " here yet — '" + PROG + " init' writes one.");
  return base::EXIT_OK;
}

// Gives a name for display only, so an unreadable document or any other failure falls back to
// "default" and pwd still succeeds.
std::string active_runtime(const fs::path& project) {
  try {
    std::optional<base::Json> doc = project::runtime::peek(project);
    // The fallback is passed as Json rather than as a string so that an "active" of another type,
    // such as 3, comes back unconverted and is turned into "default" by the check below.
    base::Json active = (doc ? *doc : project::runtime::defaults(project)).value("active", base::Json("default"));
    return active.is_string() ? active.get<std::string>() : "default";
  } catch (const std::exception&) {
    return "default";
  }
}

int builtin_pwd(Session& session, const std::vector<std::string>&, const ShellEnv&) {
  if (!session.project) {
    ui::info("No project — commands run in " + cwd_text());
    ui::dim("  '" + PROG + " init <notebook>'  or  'use <folder>'  to set one");
    return base::EXIT_OK;
  }
  ui::info(session.project->string());
  // The runtime is looked up only when the marker exists; otherwise the hint about init is the
  // whole answer.
  if (!has_marker(*session.project)) {
    ui::dim("  no " + MARKER + " yet — '" + PROG + " init' writes one");
    return base::EXIT_OK;
  }
  ui::dim("  ready · runtime " + shown(active_runtime(*session.project)));
  return base::EXIT_OK;
}

int builtin_help(Session&, const std::vector<std::string>&, const ShellEnv& env) {
  ui::header(PROG + " shell");
  for (const HelpGroup& group : help_groups()) {
    ui::dim("\n  " + group.heading);
    help_block(group.rows);
  }
  ui::dim("\n  Commands — everything else is a " + PROG + " command");
  std::vector<std::string> names;
  for (const cli::Command& cmd : env.tree().commands) {
    // Hidden commands are dropped before the sections are built, so their names never reach the
    // grouping.
    if (!cmd.hidden) names.push_back(cmd.name);
  }
  HelpRows sections;
  for (const auto& [label, members] : commands::command_sections(names)) {
    sections.emplace_back(label, base::text::join(members, "  "));
  }
  help_block(sections);
  ui::dim("\n    '<command> --help' explains one;  '" + PROG + " --help' lists them all.");
  ui::dim("\n  Typing");
  help_block(typing_help());
  return base::EXIT_OK;
}

int builtin_hints(Session& session, const std::vector<std::string>& args, const ShellEnv&) {
  if (args.empty()) {
    ui::info(std::string("Next-step hints are ") + (session.hints ? "on" : "off") + ".");
    return base::EXIT_OK;
  }
  // Case and surrounding blanks are ignored: " ON " counts as "on", and the cleaned word is also
  // what the confirmation prints.
  std::string word = base::text::lower_ascii(base::text::strip(args[0]));
  if (args.size() > 1 || (word != "on" && word != "off")) {
    ui::error("hints takes 'on' or 'off'.");
    return base::EXIT_FAILED;
  }
  // The word is known to be "on" or "off" by now, so this one comparison covers both.
  session.hints = word == "on";
  ui::ok("Next-step hints " + word + ".");
  return base::EXIT_OK;
}

int open_dashboard(Session& session, const ShellEnv& env) {
  if (!env.open_dashboard) {
    ui::warn("The dashboard is not available in this build yet.");
    ui::dim("Every command still works here; 'help' lists them.");
    return base::EXIT_OK;
  }
  return env.open_dashboard(session);
}

int builtin_ui(Session& session, const std::vector<std::string>& args, const ShellEnv& env) {
  if (args.empty()) return open_dashboard(session, env);
  // With arguments the line is rebuilt, since args lacks the word itself: "ui --help" is
  // dispatched as {"ui", "--help"} like any other command, with the session's project and the same
  // tree.
  std::vector<std::string> line{"ui"};
  line.insert(line.end(), args.begin(), args.end());
  return dispatch::dispatch(line, {.project = session.project, .group = env.group});
}

[[noreturn]] int builtin_exit(Session&, const std::vector<std::string>&, const ShellEnv&) {
  // Leaving is an exception rather than an exit code, so no return value has to be set apart for
  // it; the caller of the built-in must let it through or catch it.
  throw base::LeaveShell();
}

}  // namespace

const cli::Command& ShellEnv::tree() const { return group ? *group : commands::root(); }

const std::map<std::string, Builtin, std::less<>>& builtins() {
  // Built once and shared by later calls. The transparent std::less<> allows a lookup by
  // string_view without making a std::string.
  static const std::map<std::string, Builtin, std::less<>> table = {
      {"use", builtin_use},   {"pwd", builtin_pwd}, {"help", builtin_help},  {"?", builtin_help},
      {"hints", builtin_hints}, {"ui", builtin_ui}, {"exit", builtin_exit}, {"quit", builtin_exit},
  };
  return table;
}

const std::vector<HelpGroup>& help_groups() {
  static const std::vector<HelpGroup> groups = {
      {"Project",
       {{"use <folder>", "Work in <folder>: every --dir defaults to it"},
        {"use", "Forget it again"},
        {"pwd", "Show the current project, without changing it"}}},
      {"Session",
       {{"hints on|off", "The one dim line suggesting what usually comes next"}, {"ui", "Open the dashboard"}}},
      {"The shell", {{"help  ·  ?", "This"}, {"exit  ·  quit", "Leave (Ctrl-D does too)"}}},
  };
  return groups;
}

const HelpRows& typing_help() {
  static const HelpRows rows = {
      {"/", "Opens the command palette"},
      {"Enter", "On a palette choice: puts it on the line, does not run it"},
      {"Tab", "Completes commands, options, paths and runtime names"},
      {"Ctrl-C", "Abandons the line you are typing;  Ctrl-D leaves"},
  };
  return rows;
}

void help_block(const HelpRows& rows, std::string_view indent) {
  size_t width = 0;
  // The width is found over the whole block before any row is printed, and counts characters, not
  // bytes: "help  ·  ?" is 10 wide although the dot takes two bytes in UTF-8.
  for (const auto& row : rows) width = std::max(width, base::text::length(row.first));
  for (const auto& [first, second] : rows) {
    std::string line(indent);
    line += first;
    // Cannot go below zero, as width is the block's largest length. With "use <folder>" (12) the
    // widest, "use" gets 9 blanks and then the 3 of the gap.
    line.append(width - base::text::length(first), ' ');
    line += "   " + second;
    ui::dim(line);
  }
}

}  // namespace shell::repl

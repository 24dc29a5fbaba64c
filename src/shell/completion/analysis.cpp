/*
 * Works out what can complete the word being typed, given the finished tokens before it. analyse
 * finds the command the tokens lead to and then tries palette, option names, a pending option's
 * value, subcommands and the next argument, in that order; the first that applies decides. The
 * result holds either ready candidates or a PathKind telling the caller which paths to offer.
 */
#include "shell/completion/analysis.h"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>

#include "base/text.h"
#include "shell/completion/palette.h"
#include "shell/resolve.h"

namespace shell::completion {

namespace {

using Source = std::function<std::vector<Candidate>(const Project&)>;

// A source applies when both fields match exactly; command_path is the resolved path joined by
// single blanks, as in "runtime use".
struct ValueSource {
  std::string_view command_path;
  std::string_view param;
  Source source;
};

// Options whose value is a folder although they are declared as plain text.
constexpr std::array<std::string_view, 4> kDirectoryOptions = {"--dir", "--output-dir", "--save-to", "--dest"};

// Parameters whose values come from a source of their own, by the command path as typed.
const std::vector<ValueSource>& value_sources() {
  static const std::vector<ValueSource> sources = {
      {"runtime use", "name", detail::runtime_names},
      {"runtime remove", "name", detail::runtime_names},
  };
  return sources;
}

// Keeps the source's order, and an empty word keeps every candidate.
std::vector<Candidate> starting_with(std::vector<Candidate> all, std::string_view word) {
  std::erase_if(all, [&](const Candidate& c) { return !base::text::starts_with(c.text, word); });
  return all;
}

// A value lookup may read the disk or call a source: any failure there offers nothing.
detail::Analysis guarded_value(std::string_view command_path, const cli::Param& param, std::string_view word,
                               const Project& project) {
  try {
    return detail::value_completions(command_path, param, word, project);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

namespace detail {

bool names_a_directory(const cli::Param& param) {
  // One matching spelling is enough, so a parameter with a short form beside "--dir" still counts.
  return std::any_of(param.opts.begin(), param.opts.end(), [](const std::string& o) {
    return std::find(kDirectoryOptions.begin(), kDirectoryOptions.end(), o) != kDirectoryOptions.end();
  });
}

Analysis value_completions(std::string_view command_path, const cli::Param& param, std::string_view word,
                           const Project& project) {
  for (const ValueSource& s : value_sources()) {
    // Comes before the type checks, so a parameter with its own source is completed from it
    // whatever type it declares.
    if (s.command_path == command_path && s.param == param.name) return {starting_with(s.source(project), word), {}};
  }
  if (param.type == cli::Type::Choice) {
    std::vector<Candidate> choices;
    for (const std::string& c : param.choices) choices.push_back({c, ""});
    return {starting_with(std::move(choices), word), {}};
  }
  // Has to precede the Path test below, which would return nothing for these plain-text options.
  if (names_a_directory(param)) return {{}, PathKind::DIRECTORIES};
  if (param.type != cli::Type::Path) return {};
  return {{}, param.path.file_okay ? PathKind::FILES : PathKind::DIRECTORIES};
}

Analysis analyse(const cli::Command& group, const std::vector<std::string>& tokens, std::string_view word,
                 const Project& project) {
  // The palette opens only on the first word; after any token, a word with the same prefix is
  // completed as an ordinary one.
  if (tokens.empty() && base::text::starts_with(word, PALETTE_PREFIX)) {
    return {palette(group, word.substr(PALETTE_PREFIX.size())), {}};
  }
  auto resolved = dispatch::resolve_path(group, tokens);
  // When the tokens lead to no command, completion goes on against the group itself with an empty
  // path.
  const cli::Command& command = resolved ? *resolved->leaf : group;
  std::string command_path = resolved ? base::text::join(resolved->path, " ") : "";
  if (base::text::starts_with(word, "-")) return {option_names(command, word), {}};
  // An option still waiting for its value claims the word before subcommands and positional
  // arguments do.
  if (const cli::Param* option = pending_option(command, tokens)) {
    return guarded_value(command_path, *option, word, project);
  }
  if (command.is_group && !command.commands.empty()) return {subcommands(command, word), {}};
  // The tokens that named the command are not arguments: for "runtime use" two are counted as used
  // up.
  size_t consumed = resolved ? resolved->path.size() : 0;
  const cli::Param* argument = next_argument(command, tokens, consumed);
  if (!argument) return {};
  return guarded_value(command_path, *argument, word, project);
}

}  // namespace detail

std::vector<Candidate> completions_for(const cli::Command& group, const std::vector<std::string>& tokens,
                                       std::string_view word, const Project& project) {
  // Runs the whole analysis and keeps one half; path_kind_for does the same for the other, so
  // asking both consults a value source twice.
  return detail::analyse(group, tokens, word, project).candidates;
}

std::optional<PathKind> path_kind_for(const cli::Command& group, const std::vector<std::string>& tokens,
                                      std::string_view word, const Project& project) {
  return detail::analyse(group, tokens, word, project).path_kind;
}

}  // namespace shell::completion

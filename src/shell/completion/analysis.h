// What Tab offers at the cursor: literal candidates read off the live command tree, or the
// kind of path the position takes, never both. No network, no writes, no printing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/param.h"
#include "shell/completion/tree.h"

namespace shell::completion {

/// The kind of path a position takes: files (files and folders are listed) or folders only.
enum class PathKind : std::uint8_t { FILES, DIRECTORIES };

using Project = std::optional<std::filesystem::path>;

/// The candidates for `word` after the finished `tokens` (both as read off the line, quotes
/// removed) below `group`; empty where a path is wanted.
std::vector<Candidate> completions_for(const cli::Command& group, const std::vector<std::string>& tokens,
                                       std::string_view word, const Project& project = std::nullopt);
/// The kind of path the position takes, if it takes one.
std::optional<PathKind> path_kind_for(const cli::Command& group, const std::vector<std::string>& tokens,
                                      std::string_view word, const Project& project = std::nullopt);

namespace detail {

struct Analysis {
  std::vector<Candidate> candidates;
  std::optional<PathKind> path_kind;
  friend bool operator==(const Analysis&, const Analysis&) = default;
};

/// The one decision both public questions read.
Analysis analyse(const cli::Command& group, const std::vector<std::string>& tokens, std::string_view word,
                 const Project& project);
/// What the value of `param` of the command at `command_path` (its words as typed, joined by
/// blanks) can be: a source's candidates, the choices, or a path kind.
Analysis value_completions(std::string_view command_path, const cli::Param& param, std::string_view word,
                           const Project& project);
/// Whether the option is one of those whose plain-text value is a folder.
bool names_a_directory(const cli::Param& param);

}  // namespace detail
}  // namespace shell::completion

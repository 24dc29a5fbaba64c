// Which command a list of words names: the walk the dispatcher builds the project default
// with and completion reads, over the in-memory tree only (no printing, no files, no network).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "cli/param.h"

namespace shell::dispatch {

/// The option spelling that marks a command's project-folder parameter.
inline constexpr std::string_view DIR_OPTION = "--dir";

/// The words the walk consumed, exactly as typed (never empty), and the command or group the
/// last of them named.
struct ResolvedPath {
  std::vector<std::string> path;
  const cli::Command* leaf = nullptr;
};

/// Walks `tokens` down from `group`: stops at the first option word, at a plain command, or
/// at a word that names nothing (retired names count as their replacement). Nothing when no
/// word named a command.
std::optional<ResolvedPath> resolve_path(const cli::Command& group, const std::vector<std::string>& tokens);

/// The first declared parameter of `cmd` spelled with DIR_OPTION; null for a group.
const cli::Param* dir_param(const cli::Command& cmd);

}  // namespace shell::dispatch

#include "shell/resolve.h"

#include <algorithm>

#include "commands/aliases.h"

namespace shell::dispatch {

std::optional<ResolvedPath> resolve_path(const cli::Command& group, const std::vector<std::string>& tokens) {
  ResolvedPath found;
  const cli::Command* node = &group;
  for (const std::string& word : tokens) {
    if (word.rfind('-', 0) == 0) break;
    if (!node->is_group || node->commands.empty()) break;
    const cli::Command* next = node->child(word);
    if (!next) {
      if (auto current = commands::resolve_alias(word)) next = node->child(*current);
    }
    if (!next) break;
    found.path.push_back(word);
    node = next;
  }
  if (found.path.empty()) return std::nullopt;
  found.leaf = node;
  return found;
}

const cli::Param* dir_param(const cli::Command& cmd) {
  if (cmd.is_group) return nullptr;
  for (const cli::Param& p : cmd.params) {
    if (std::find(p.opts.begin(), p.opts.end(), DIR_OPTION) != p.opts.end()) return &p;
  }
  return nullptr;
}

}  // namespace shell::dispatch

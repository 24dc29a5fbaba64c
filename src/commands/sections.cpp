#include "commands/sections.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "cli/group.h"

namespace commands {

Sections command_sections(const std::vector<std::string>& names) {
  Sections buckets;
  for (const auto& [label, _] : COMMAND_SECTIONS) buckets.emplace_back(label, std::vector<std::string>{});
  auto other = std::find_if(buckets.begin(), buckets.end(), [](const auto& b) { return b.first == OTHER_SECTION; });
  if (other == buckets.end()) buckets.emplace_back(std::string(OTHER_SECTION), std::vector<std::string>{});
  std::set<std::string> available(names.begin(), names.end());
  std::set<std::string> placed;
  for (size_t s = 0; s < COMMAND_SECTIONS.size(); ++s) {
    for (const auto& name : COMMAND_SECTIONS[s].second) {
      if (available.count(name) && placed.insert(name).second) buckets[s].second.push_back(name);
    }
  }
  auto& rest = std::find_if(buckets.begin(), buckets.end(), [](const auto& b) { return b.first == OTHER_SECTION; })->second;
  for (const auto& name : names) {
    if (placed.insert(name).second) rest.push_back(name);
  }
  std::erase_if(buckets, [](const auto& b) { return b.second.empty(); });
  return buckets;
}

void format_commands(const cli::Context& ctx, cli::HelpFormatter& f) {
  std::vector<std::pair<std::string, const cli::Command*>> listed;
  for (const cli::Command* sub : ctx.command().sorted_commands()) {
    const cli::Command* cmd = cli::get_command(ctx, sub->name);
    if (cmd && !cmd->hidden) listed.emplace_back(sub->name, cmd);
  }
  if (listed.empty()) return;
  size_t widest = 0;
  for (const auto& [name, _] : listed) widest = std::max(widest, base::text::length(name));
  long limit = std::max<long>(static_cast<long>(f.width()) - 6 - static_cast<long>(widest), 0);
  std::vector<std::string> names;
  for (const auto& [name, _] : listed) names.push_back(name);
  for (const auto& [label, members] : command_sections(names)) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& name : members) {
      const cli::Command* cmd = std::find_if(listed.begin(), listed.end(), [&](const auto& p) { return p.first == name; })->second;
      std::string padded = name + std::string(widest - base::text::length(name), ' ');
      rows.emplace_back(padded, cli::listing_help(*cmd, static_cast<size_t>(limit)));
    }
    f.section(label, [&] { f.write_dl(rows); });
  }
}

}  // namespace commands

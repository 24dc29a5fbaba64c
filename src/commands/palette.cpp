#include "commands/palette.h"

#include <algorithm>
#include <tuple>

#include "base/text.h"

namespace commands::palette {

namespace text = base::text;

namespace {

std::pair<size_t, std::string> rank(const std::string& name) {
  auto it = std::find(ORDER.begin(), ORDER.end(), name);
  if (it != ORDER.end()) return {static_cast<size_t>(it - ORDER.begin()), ""};
  return {ORDER.size(), name};
}

void children(const cli::Command& cmd, const std::string& prefix, size_t depth, std::vector<Entry>& out) {
  if (depth >= DEPTH) return;
  for (const cli::Command* sub : cmd.sorted_commands()) {
    if (sub->hidden) continue;
    std::string label = prefix + " " + sub->name;
    out.emplace_back(label, short_help(*sub));
    children(*sub, label, depth + 1, out);
  }
}

}  // namespace

std::string meta(std::string_view raw) {
  std::string one = text::join(text::split_whitespace(raw), " ");
  std::u32string cps = text::decode(one);
  if (cps.size() <= META_WIDTH) return one;
  return text::encode(cps.substr(0, META_WIDTH - 1)) + "…";
}

std::string short_help(const cli::Command& cmd) { return meta(cli::short_help(cmd, META_WIDTH)); }

std::vector<Entry> entries(const cli::Command& group) {
  std::vector<const cli::Command*> top;
  for (const auto& c : group.commands) top.push_back(&c);
  std::stable_sort(top.begin(), top.end(),
                   [](const cli::Command* a, const cli::Command* b) { return rank(a->name) < rank(b->name); });
  std::vector<Entry> out;
  for (const cli::Command* cmd : top) {
    if (cmd->hidden) continue;
    out.emplace_back(cmd->name, short_help(*cmd));
    for (const Extra& extra : EXTRAS) {
      if (extra.command == cmd->name) out.emplace_back(extra.text, extra.help);
    }
    children(*cmd, cmd->name, 1, out);
  }
  return out;
}

}  // namespace commands::palette

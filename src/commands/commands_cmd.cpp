#include "commands/commands_cmd.h"

#include "base/text.h"
#include "commands/declare.h"
#include "commands/palette.h"
#include "ui/json.h"
#include "ui/output.h"
#include "ui/table.h"

namespace commands::commands_cmd {

std::vector<Listed> listed(const cli::Command& root) {
  std::vector<Listed> out;
  for (const auto& [label, help] : palette::entries(root)) out.push_back({label, base::text::strip(help)});
  return out;
}

base::Json to_json(const Listed& entry) { return {{"label", entry.label}, {"help", entry.help}}; }

base::Json payload(const std::vector<Listed>& entries) {
  base::Json list = base::Json::array();
  for (const auto& entry : entries) list.push_back(to_json(entry));
  return {{"commands", std::move(list)}};
}

int run(const cli::Command& root) {
  const std::vector<Listed> entries = listed(root);
  ui::data(payload(entries), {.command = "commands"});
  if (ui::is_json()) return 0;
  std::vector<ui::Row> rows;
  for (const auto& entry : entries) rows.push_back({entry.label, entry.help});
  ui::print_table(std::to_string(rows.size()) + " command(s)", {"Command", "What it does"}, rows);
  return 0;
}

cli::Command declare() {
  using namespace cli;
  return command(HEAD,
                 {
                     para({
                         "HIDDEN because it is for tooling, not for reading: `--help` is how a person",
                         "asks this, and a menu-of-menus in the help output would be noise.",
                     }),
                     para({
                         "Reuses the REPL palette's own flattening, so a command added to tovrin",
                         "appears in the editor without anybody remembering to update a second list.",
                         "The alternative was a hand-kept copy in TypeScript, which would have been",
                         "wrong within a release.",
                     }),
                 })
      .run([](cli::Context& ctx) { return run(root_of(ctx)); });
}

}  // namespace commands::commands_cmd

#include "shell/dispatch.h"

#include <algorithm>
#include <exception>

#include "base/exit.h"
#include "base/signals.h"
#include "base/text.h"
#include "cli/run.h"
#include "commands/aliases.h"
#include "commands/ending.h"
#include "commands/root.h"
#include "state/identity.h"
#include "ui/json.h"
#include "ui/output.h"

namespace shell::dispatch {

namespace fs = std::filesystem;

namespace {

// `--json` switches JSON mode on while its line is parsed; the line's end is where a one-shot
// run would end, so it goes back off there instead of holding for every later line.
class JsonModeOfOneLine {
 public:
  JsonModeOfOneLine() : was_(ui::is_json()) {}
  ~JsonModeOfOneLine() {
    if (ui::is_json() != was_) ui::set_json(was_);
  }
  JsonModeOfOneLine(const JsonModeOfOneLine&) = delete;
  JsonModeOfOneLine& operator=(const JsonModeOfOneLine&) = delete;

 private:
  bool was_;
};

}  // namespace

bool traceback_enabled() { return ui::traceback_enabled(); }

base::Json build_default_map(const cli::Command& group, const std::vector<std::string>& tokens,
                             const std::optional<fs::path>& project) {
  base::Json empty = base::Json::object();
  if (!project || project->empty()) return empty;
  std::optional<ResolvedPath> found = resolve_path(group, tokens);
  if (!found) return empty;
  std::vector<std::string> canonical;
  for (const std::string& word : found->path) canonical.push_back(commands::resolve_alias(word).value_or(word));
  if (std::ranges::count(NO_INHERIT, base::text::join(canonical, " "))) return empty;
  const cli::Param* param = dir_param(*found->leaf);
  if (!param || param->name.empty()) return empty;
  base::Json map = base::Json::object();
  map[param->name] = project->string();
  // Keyed by the words as typed: the framework looks a command's defaults up under the name
  // it was invoked by, and a retired name stays retired there.
  for (auto it = found->path.rbegin(); it != found->path.rend(); ++it) {
    base::Json outer = base::Json::object();
    outer[*it] = std::move(map);
    map = std::move(outer);
  }
  return map;
}

int dispatch(const std::vector<std::string>& argv, const Options& options) {
  JsonModeOfOneLine json_mode;
  try {
    const cli::Command& group = options.group ? *options.group : commands::root();
    base::Json defaults = build_default_map(group, argv, options.project);
    cli::RunOptions run{.prog_name = std::string(state::identity::CLI_COMMAND),
                        .default_map = &defaults,
                        .obj = options.obj};
    return cli::invoke(group, argv, run);
  } catch (...) {
    return commands::ending_status(std::current_exception(), cli::Mode::Shell);
  }
}

bool ended_by_ctrl_c(int code) { return code == base::EXIT_INTERRUPTED || base::signals::interrupted(); }

}  // namespace shell::dispatch

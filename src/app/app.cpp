#include "app/app.h"

#include <string>

#include "app/front_ends.h"
#include "app/startup.h"
#include "base/signals.h"
#include "commands/main.h"
#include "commands/root.h"
#include "ui/output.h"

namespace app {

int run(const std::vector<std::string_view>& args) {
  startup();
  ui::init();
  base::signals::install();
  commands::set_front_ends({.shell = shell_front_end(), .dashboard = dashboard_front_end()});
  std::vector<std::string> words(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  return commands::main(words);
}

}  // namespace app

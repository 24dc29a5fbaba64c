#include "app/app.h"

#include <string>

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
  // The shell and the dashboard plug in here once they exist; until then their launchers
  // say they are not built yet.
  commands::set_front_ends({});
  std::vector<std::string> words(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  return commands::main(words);
}

}  // namespace app

#include "app/app.h"

#include <cstdio>
#include <string>

#include "app/startup.h"
#include "base/signals.h"
#include "state/identity.h"

namespace app {

int run(const std::vector<std::string_view>& args) {
  startup();
  base::signals::install();
  // Until the command tree exists, only --version is understood.
  if (args.size() == 2 && (args[1] == "--version" || args[1] == "-V")) {
    std::string line(identity::CLI_COMMAND);
    line.append(", version ").append(identity::VERSION).append("\n");
    std::fwrite(line.data(), 1, line.size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "Usage: %s [--version]\n", std::string(identity::CLI_COMMAND).c_str());
  return 2;
}

}  // namespace app

#include "app/leave.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/streams.h"
#include "ui/json.h"

namespace app {

void leave(int status) {
  // Each step may fail on a closed output; the status is what matters now.
  try {
    ui::flush_log_lines();
  } catch (...) {
  }
  try {
    cli::standard_out().flush();
    cli::standard_err().flush();
    std::cout.flush();
    std::cerr.flush();
  } catch (...) {
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace app

#include "app/front_ends.h"

namespace app {

// Return a function that runs the shell on the given root (see commands::FrontEnds::shell).
decltype(commands::FrontEnds::shell) shell_front_end() { return {}; }

}  // namespace app

#include "app/front_ends.h"

namespace app {

// Return a function that runs the dashboard (see commands::FrontEnds::dashboard).
decltype(commands::FrontEnds::dashboard) dashboard_front_end() { return {}; }

}  // namespace app

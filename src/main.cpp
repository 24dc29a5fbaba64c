// The tovrin executable: everything happens in app::run; app::leave ends the process.
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/leave.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv, argv + argc);
  app::leave(app::run(args));
}

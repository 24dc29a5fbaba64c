// The tovrin executable: everything happens in app::run.
#include <string_view>
#include <vector>

#include "app/app.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv, argv + argc);
  return app::run(args);
}

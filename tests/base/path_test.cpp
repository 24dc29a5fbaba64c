#include "base/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Python's Path.resolve(strict=False): absolute, links followed, the rest need not exist.
TEST(PathResolve, AbsoluteLinksResolvedNeedNotExist) {
  testing_support::TempDir tmp;
  fs::path root = fs::canonical(tmp.path());
  fs::create_directories(root / "real");
  fs::create_directory_symlink(root / "real", root / "link");
  fs::path saved = fs::current_path();
  fs::current_path(root);
  struct Row {
    fs::path in;
    fs::path want;
  } rows[] = {
      {"", root},
      {".", root},
      {"link/x/../y/", root / "real" / "y"},
      {"missing/a/", root / "missing" / "a"},
      {root / "link", root / "real"},
      {"/a//b/./c", "/a/b/c"},
  };
  for (const auto& r : rows) EXPECT_EQ(base::path::resolve(r.in), r.want) << r.in;
  EXPECT_TRUE(base::path::is_within(root, "link/inner"));
  EXPECT_FALSE(base::path::is_within(root / "real", root));
  fs::current_path(saved);
}

}  // namespace

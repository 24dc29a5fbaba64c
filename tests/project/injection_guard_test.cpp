#include "project/notebook/injection_guard.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/exit.h"
#include "base/json.h"
#include "project/notebook/code_file.h"
#include "project/notebook/tracker.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using project_test::fixture_bytes;
using testing_support::TempDir;

bool instrumented(const TempDir& dir, const std::string& name) {
  return project::notebook::has_tracker(base::json::parse(dir.read(name))["cells"][0]);
}

TEST(InjectionGuard, RestoresOnEveryWayOut) {
  struct Row {
    const char* name;
    std::function<void()> leave;
  } rows[] = {
      {"return", [] {}},
      {"failure", [] { throw std::runtime_error("push refused"); }},
      {"ctrl-c", [] { throw base::Abort::interrupt(); }},
      {"exit", [] { throw base::ProcessExit(1); }},
  };
  for (const auto& r : rows) {
    TempDir dir;
    auto path = dir.write("nb.ipynb", fixture_bytes("indent2_crlf.ipynb"));
    std::vector<std::string> warnings;
    try {
      project::notebook::InjectionGuard guard(path, [&](const std::string& w) { warnings.push_back(w); });
      EXPECT_TRUE(guard.injected()) << r.name;
      EXPECT_TRUE(instrumented(dir, "nb.ipynb")) << r.name;
      r.leave();
    } catch (...) {
    }
    EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent2_crlf.ipynb")) << r.name;
    EXPECT_TRUE(warnings.empty()) << r.name;
  }
}

TEST(InjectionGuard, ExplicitRestoreHandsTheUndoTextOverOnce) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  project::notebook::InjectionGuard guard(path, {});
  EXPECT_TRUE(guard.pending());
  guard.restore();
  EXPECT_FALSE(guard.pending());
  EXPECT_EQ(dir.read("nb.ipynb"), fixture_bytes("indent1.ipynb"));
  dir.write("nb.ipynb", "edited after the run");
  guard.restore();  // nothing owed any more
  EXPECT_EQ(dir.read("nb.ipynb"), "edited after the run");
}

TEST(InjectionGuard, NothingInjectedNothingRestored) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("tracker_first.ipynb"));
  {
    project::notebook::InjectionGuard guard(path, {});
    EXPECT_FALSE(guard.injected());
    EXPECT_FALSE(guard.pending());
    dir.write("nb.ipynb", "changed meanwhile");
  }
  EXPECT_EQ(dir.read("nb.ipynb"), "changed meanwhile");
}

TEST(InjectionGuard, FailedInjectionThrowsFromTheConstructor) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", "not json");
  EXPECT_THROW(project::notebook::InjectionGuard(path, {}), base::JsonDecodeError);
  EXPECT_EQ(dir.read("nb.ipynb"), "not json");
}

TEST(InjectionGuard, RestoreFailureWhileLeavingIsAWarningNamingTheNotebook) {
  TempDir dir;
  auto path = dir.write("nb.ipynb", fixture_bytes("indent1.ipynb"));
  std::vector<std::string> warnings;
  try {
    project::notebook::InjectionGuard guard(path, [&](const std::string& w) { warnings.push_back(w); });
    fs::remove(path);
    fs::create_directories(path / "blocker");  // the rename over it must fail
    throw std::runtime_error("push failed");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "push failed");  // the original failure still reaches the caller
  }
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(path.string()), std::string::npos) << warnings[0];
}

TEST(CodeFile, StaysInsideTheProjectFolder) {
  TempDir dir;
  fs::create_directories(dir / "proj" / "sub");
  dir.write("outside.ipynb", "{}");
  fs::create_symlink(dir / "outside.ipynb", dir / "proj" / "link.ipynb");
  fs::create_symlink(dir.path(), dir / "proj" / "up");
  auto proj = dir / "proj";
  EXPECT_EQ(project::notebook::code_file_path(proj, "train.ipynb"), proj / "train.ipynb");
  EXPECT_EQ(project::notebook::code_file_path(proj, "sub/train.ipynb"), proj / "sub" / "train.ipynb");
  for (const char* bad : {"../outside.ipynb", "/etc/passwd", "sub/../../outside.ipynb", "link.ipynb",
                          "up/outside.ipynb"}) {
    try {
      project::notebook::code_file_path(proj, bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const base::ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("outside the project folder"), std::string::npos) << e.what();
    }
  }
}

TEST(CodeFile, TrackerTargetNeedsAnExistingNamedFile) {
  TempDir dir;
  dir.write("train.ipynb", "{}");
  auto target = [&](Json meta) { return project::notebook::tracker_target(dir.path(), project::KernelMetadata(meta)); };
  EXPECT_EQ(target(Json{{"code_file", "train.ipynb"}}), dir / "train.ipynb");
  EXPECT_EQ(target(Json{{"code_file", "missing.ipynb"}}), std::nullopt);
  EXPECT_EQ(target(Json{{"id", "me/x"}}), std::nullopt);
  EXPECT_EQ(target(Json{{"code_file", ""}}), std::nullopt);
  EXPECT_THROW(target(Json{{"code_file", "../x.ipynb"}}), base::ValueError);
}

}  // namespace

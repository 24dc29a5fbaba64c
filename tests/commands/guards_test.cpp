// The project guards: refusals print their two lines (worded by the ending mapper), end with 1
// and write nothing.
#include <gtest/gtest.h>

#include "base/json.h"
#include "commands/ending.h"
#include "commands/guards.h"
#include "commands/kernel_name.h"
#include "support/temp_dir.h"
#include "ui/capture.h"

namespace {

using testing_support::TempDir;
namespace fs = std::filesystem;

// Runs a guard and gives the status its Refusal ends with. The mapper prints while this runs, so
// the caller opens its ui::Capture first. Another exception type is not caught here and fails the
// test through gtest.
int exit_status(const std::function<void()>& body) {
  try {
    body();
  } catch (const commands::Refusal&) {
    // std::current_exception() holds the refusal only while the handler is active; after the catch
    // block it would be null.
    return commands::ending_status(std::current_exception(), cli::Mode::OneShot);
  }
  // A guard that returns normally is a failure in itself; -1 then also misses the status 1 the
  // callers expect.
  ADD_FAILURE() << "the guard let it pass";
  return -1;
}

TEST(RequireProject, RefusesAFolderWithoutMetadataAndPassesAnythingOfThatName) {
  TempDir dir;
  {
    ui::Capture cap;
    EXPECT_EQ(exit_status([&] { commands::require_project(dir.path()); }), 1);
    EXPECT_EQ(cap.err(), "✗  No kernel-metadata.json in " + dir.path().string() + "\n");
    EXPECT_EQ(cap.out(), "ℹ  Run  'tovrin init'  first.\n");
  }
  fs::create_directory(dir / "kernel-metadata.json");  // existence is all it tests
  EXPECT_EQ(commands::require_project(dir.path()), dir / "kernel-metadata.json");
}

// A link that leads nowhere is named with its target, before anything is read or written;
// the guards that fall back on the folder's metadata refuse it the same way.
TEST(RequireProject, RefusesALinkThatLeadsNowhereNamingItsTarget) {
  TempDir dir;
  // The target need not exist for the link to be made. The expected error below quotes it as
  // stored in the link, relative, not joined to the folder.
  fs::create_symlink("../moved/kernel-metadata.json", dir / "kernel-metadata.json");
  const std::string error = "✗  kernel-metadata.json in " + dir.path().string() +
                            " is a link to ../moved/kernel-metadata.json, which does not exist.\n";
  const std::string remedy = "ℹ  Restore the file it points to, or remove the link and run  'tovrin init'.\n";
  // With std::nullopt for the ref, resolve_ref has to turn to the folder, and so meets the same
  // broken link as require_project.
  const std::function<void()> guards[] = {
      [&] { commands::require_project(dir.path()); },
      [&] { commands::resolve_ref(std::nullopt, dir.path().string()); },
  };
  for (const auto& guard : guards) {
    ui::Capture cap;
    EXPECT_EQ(exit_status(guard), 1);
    EXPECT_EQ(cap.err(), error);
    EXPECT_EQ(cap.out(), remedy);
  }
  // A directory_iterator skips "." and "..", so a count of 1 means the link is still there and
  // neither guard added a file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  fs::create_symlink("kernel-metadata.json", dir / "loop.json");
  // The old link has to go before its name can be used again: create_symlink throws on an existing
  // name. The two links then point at each other, so following either one ends in the system's
  // loop error instead of a missing target.
  fs::remove(dir / "kernel-metadata.json");
  fs::create_symlink("loop.json", dir / "kernel-metadata.json");
  ui::Capture cap;
  EXPECT_EQ(exit_status([&] { commands::require_project(dir.path()); }), 1);
  EXPECT_EQ(cap.err(), "✗  kernel-metadata.json in " + dir.path().string() +
                           " is a link to loop.json, which cannot be followed (Too many levels of symbolic links).\n");
}

// A missing and an empty code_file both show the placeholder. The first two rows have a
// one-character slug, yet the remedy expected is the retarget line, not the short-name one.
TEST(RequireCoherentMetadata, RendersTheReasonAndTheRetargetLine) {
  struct Row {
    const char* meta;
    const char* code_file_shown;
  } rows[] = {
      {R"({"id": "me/x", "kernel_type": "Notebook", "code_file": "a.ipynb"})", "a.ipynb"},
      {R"({"id": "me/x", "kernel_type": "Notebook"})", "<code_file>"},
      {R"({"kernel_type": "notebook", "code_file": ""})", "<code_file>"},
  };
  for (const auto& r : rows) {
    ui::Capture cap;
    const project::KernelMetadata meta(base::Json::parse(r.meta));
    EXPECT_EQ(exit_status([&] { commands::require_coherent_metadata(meta, "/p/q"); }), 1) << r.meta;
    // rfind with position 0 can match only at the start, so this checks the mark in front and
    // leaves the wording of the reason open.
    EXPECT_NE(cap.err().rfind("✗  ", 0), std::string::npos) << cap.err();
    EXPECT_EQ(cap.out(), std::string("ℹ  Fix kernel-metadata.json, or retarget the project with:  tovrin init ") +
                             r.code_file_shown + " --dir \"/p/q\"\n");
  }
  ui::Capture cap;
  const base::Json coherent =
      base::Json::parse(R"({"id": "me/model", "kernel_type": "notebook", "code_file": "a.ipynb"})");
  // Called directly, since exit_status counts a guard that passes as a failure. The slug "model"
  // has exactly the five characters needed.
  commands::require_coherent_metadata(project::KernelMetadata(coherent), "/p");
  EXPECT_EQ(cap.out() + cap.err(), "");
}

// Kaggle's client refuses a slug, or a title it is given, of fewer than five characters as
// Python counts them (code points); the push refuses it first, in the words init warns with.
TEST(RequireCoherentMetadata, RefusesANameKaggleRefusesForItsLength) {
  // Slug and title are each counted. "abcd" is refused beside a long title, and "abcde" beside a
  // title of two code points, though that title is six bytes in UTF-8 and a byte count would pass
  // it. Four such characters and an "x" make five and pass. An empty or null title is not held
  // against the name.
  struct Row {
    const char* id;
    base::Json title;
    bool refused;
  } rows[] = {
      {"me/k0", "k0", true},
      {"me/model", "abc", true},
      {"me/abcd", "a longer title", true},
      {"me/abcde", "\u6570\u636e", true},
      {"me/abcde", "\u6570\u636e\u5206\u6790x", false},
      {"me/abcde", "", false},
      {"me/abcde", nullptr, false},
      {"me/abcde", 3, false},  // no text: the push names that
      {"k0", "k0", false},     // no "owner/slug": the push names that
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.id) + " " + r.title.dump());
    const project::KernelMetadata meta(
        base::Json{{"id", r.id}, {"title", r.title}, {"kernel_type", "notebook"}, {"code_file", "a.ipynb"}});
    // The helper and the guard are checked on the same row, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(commands::short_kernel_name(meta).has_value(), r.refused);
    ui::Capture cap;
    if (!r.refused) {
      commands::require_coherent_metadata(meta, "/p");
      EXPECT_EQ(cap.out() + cap.err(), "");
      continue;
    }
    EXPECT_EQ(exit_status([&] { commands::require_coherent_metadata(meta, "/p"); }), 1);
    // The expected text comes from the shared wording functions: this pins that the guard uses
    // them, with the id in quotes, not what they say.
    EXPECT_EQ(cap.err(), "✗  " + commands::short_name_said("'" + std::string(r.id) + "' was not pushed.") + "\n");
    EXPECT_EQ(cap.out(), commands::short_name_remedy() + "\n");
  }
}

TEST(ResolveRef, GivenRefWinsElseTheFoldersId) {
  TempDir dir;
  // The folder named here does not exist, which shows that a given ref does not depend on it.
  EXPECT_EQ(commands::resolve_ref("someone/else", (dir / "missing").string()), "someone/else");
  {
    ui::Capture cap;
    // An empty ref counts as none given, just as std::nullopt does below.
    EXPECT_EQ(exit_status([&] { commands::resolve_ref(std::string(), dir.path().string()); }), 1);
    EXPECT_EQ(cap.err(), "✗  No KERNEL_REF given and no kernel-metadata.json found.\n");
    EXPECT_EQ(cap.out(), "ℹ  Pass the ref explicitly:  username/notebook-slug\n");
  }
  dir.write("kernel-metadata.json", R"({"id": "me/demo"})");
  EXPECT_EQ(commands::resolve_ref(std::nullopt, dir.path().string()), "me/demo");
}

// The order matters: the first call must find no metadata and leave no runtime.json, the second
// seeds "gpu" from enable_gpu, and the third must leave that file's text as it was.
TEST(EnsureInit, SeedsRuntimeFromMetadataOnlyInAProject) {
  TempDir dir;
  commands::ensure_init(dir.path());
  EXPECT_FALSE(fs::exists(dir / "runtime.json"));
  dir.write("kernel-metadata.json",
            R"({"id": "me/x", "kernel_type": "notebook", "code_file": "a.ipynb", "enable_gpu": true})");
  commands::ensure_init(dir.path());
  std::string first = dir.read("runtime.json");
  EXPECT_EQ(base::Json::parse(first).at("active").get<std::string>(), "gpu");
  commands::ensure_init(dir.path());
  EXPECT_EQ(dir.read("runtime.json"), first);
}

}  // namespace

#include "commands/display_name.h"

namespace {

// "/out/kk/a.csv" begins with the text "/out/k" but is not below that folder, so a plain prefix
// test would fail here. A trailing slash on the root changes nothing, and the root itself shows as
// ".".
TEST(DisplayName, RelativeBelowTheRootElseWhole) {
  struct Row {
    const char* file;
    const char* root;
    const char* shown;
  } rows[] = {
      {"/out/k/models/a/weights.pt", "/out/k", "models/a/weights.pt"},
      {"/out/k/a.csv", "/out/k/", "a.csv"},
      {"/elsewhere/a.csv", "/out/k", "/elsewhere/a.csv"},
      {"/out/kk/a.csv", "/out/k", "/out/kk/a.csv"},
      {"/out/k", "/out/k", "."},
  };
  for (const auto& r : rows) EXPECT_EQ(commands::display_name(r.file, r.root), r.shown) << r.file;
}

}  // namespace

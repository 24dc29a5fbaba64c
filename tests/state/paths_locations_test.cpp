/*
 * Checks which folders and files state::paths answers with, given config.json, the environment and
 * an optional project folder. Tests that need settings write config.json first and query
 * afterwards, since an answer reflects the file and variables as they stand at the call. An output
 * setting is either a folder, which gains a subfolder named after the kernel, or the word
 * "project", which selects "output" inside the project folder.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "state/paths.h"
#include "state_fixture.h"

namespace {

namespace fs = std::filesystem;
using state_testing::CwdGuard;
using LocationsTest = state_testing::StateTest;
using Ref = std::optional<std::string>;

TEST_F(LocationsTest, NoConfigFileUsesDataDirOutputsAndCreatesNothing) {
  // The slash in a kernel reference becomes an underscore, so owner and name share one folder
  // level instead of nesting.
  EXPECT_EQ(state::paths::kernel_output_dir(Ref("owner/demo-model")), data / "outputs" / "owner_demo-model");
  EXPECT_EQ(state::paths::kernel_output_dir(Ref("solo")), data / "outputs" / "solo");
  EXPECT_EQ(state::paths::effective_datasets_dir(), data / "datasets");
  EXPECT_EQ(state::paths::effective_notebooks_dir(Ref("a/b")), data / "notebooks");
  // Checked after the lookups on purpose: asking for a path must not create the folder it names.
  EXPECT_FALSE(fs::exists(cfg));
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(LocationsTest, KernelOutputRuleTable) {
  put("config.json", R"({"output_dir": "~/outs", "projects": {
      "me/proj": {"output_dir": " PROJECT "},
      "me/own": {"output_dir": "/own"}}})");
  fs::create_directories(home / "work" / "real");
  fs::create_directory_symlink(home / "work" / "real", home / "work" / "model");
  // The working directory matters for two rows: an empty project folder resolves to it, giving
  // work/output, while an absent one must not fall back to it.
  CwdGuard cwd(home / "work");
  // An empty kernel counts as no kernel, so the folder is returned without a subfolder. For
  // "me/proj" with "~/work/model", the tilde expands to home, the link leads to work/real, and
  // "output" is added.
  struct Row {
    Ref kernel, project;
    fs::path want;
  } rows[] = {
      // A folder setting: the project folder is ignored.
      {std::nullopt, std::nullopt, home / "outs"},
      {Ref(""), Ref("~/work/model"), home / "outs"},
      {Ref("me/other"), Ref("~/work/model"), home / "outs" / "me_other"},
      // Per-kernel "project" with a project folder: resolved, links followed, no subfolder.
      {Ref("me/proj"), Ref("~/work/model"), home / "work" / "real" / "output"},
      {Ref("me/proj"), Ref(""), home / "work" / "output"},
      // "project" with no project folder: the default outputs folder, never the working dir.
      {Ref("me/proj"), std::nullopt, data / "outputs" / "me_proj"},
      // A per-kernel folder beats the global setting.
      {Ref("me/own"), Ref("~/work/model"), fs::path("/own/me_own")},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(state::paths::kernel_output_dir(r.kernel, r.project), r.want)
        << r.kernel.value_or("<none>") << " " << r.project.value_or("<none>");
  }
}

TEST_F(LocationsTest, GlobalProjectChoice) {
  put("config.json", R"({"output_dir": "project", "projects": {"me/own": {"output_dir": "/own/"}}})");
  CwdGuard cwd(home);
  EXPECT_TRUE(state::paths::wants_project_output());
  // The kernel's own entry is a folder, so it overrides the global "project" choice for that
  // kernel alone.
  EXPECT_FALSE(state::paths::wants_project_output(Ref("me/own")));
  // The stored word comes back as a plain path here, not as a usable folder; kernel_output_dir is
  // what turns the choice into a location.
  EXPECT_EQ(state::paths::effective_output_dir(), fs::path("project"));
  EXPECT_EQ(state::paths::kernel_output_dir(std::nullopt, std::nullopt), data / "outputs");
  EXPECT_EQ(state::paths::kernel_output_dir(Ref(""), std::nullopt), data / "outputs");
  // A relative project folder is taken from the working directory, here home, so "p" gives
  // home/p/output.
  EXPECT_EQ(state::paths::kernel_output_dir(Ref("me/x"), Ref("p")), home / "p" / "output");
  EXPECT_EQ(state::paths::kernel_output_dir(Ref("me/own"), Ref("p")), fs::path("/own/me_own"));
}

// The choice is matched as a whole word after trimming spaces and ignoring case. A trailing slash
// makes it a folder name, and a number or null simply answers false.
TEST_F(LocationsTest, ProjectChoiceSpelling) {
  struct Row {
    const char* stored;
    bool wants;
  } rows[] = {{"\"project\"", true}, {"\" Project \"", true}, {"\"PROJECT\"", true},
              {"\"project/\"", false}, {"\"projects\"", false}, {"1", false}, {"null", false}};
  for (const auto& r : rows) {
    put("config.json", std::string("{\"output_dir\": ") + r.stored + "}");
    EXPECT_EQ(state::paths::wants_project_output(), r.wants) << r.stored;
  }
  put("config.json", R"({"output_dir": "project/"})");
  // The slash is dropped, but the relative path is not made absolute. The comparison is strict,
  // because fs::path treats "project/" and "project" as different.
  EXPECT_EQ(state::paths::kernel_output_dir(), fs::path("project"));
  put("config.json", R"({"output_dir": 5})");
  EXPECT_THROW(state::paths::effective_output_dir(), base::TypeError);
}

TEST_F(LocationsTest, KernelReferencesThatWouldLeaveTheOutputFolderAreRefused) {
  // These names hold no slash to replace, so joined to the outputs folder they would mean its
  // parent or the folder itself. "../x" becomes the ordinary single name ".._x" and is accepted.
  for (const char* bad : {"..", "."}) EXPECT_THROW(state::paths::kernel_output_dir(Ref(bad)), base::ValueError) << bad;
  EXPECT_EQ(state::paths::kernel_output_dir(Ref("../x")), data / "outputs" / ".._x");
}

TEST_F(LocationsTest, SettingsErrorsPassThrough) {
  // A top-level array is valid JSON but not a settings object, so the error reaches the caller
  // instead of giving way to the default folder.
  put("config.json", "[]");
  EXPECT_THROW(state::paths::kernel_output_dir(Ref("a/b")), base::TypeError);
}

TEST_F(LocationsTest, ConfigLocations) {
  auto loc = state::paths::config_locations();
  std::vector<std::string> keys;
  for (auto& [k, v] : loc.items()) keys.push_back(k);
  // Comparing vectors makes the order of the keys part of the check, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"config_file", "dataset_index", "history_file", "default_data", "platform"}));
  EXPECT_EQ(loc["config_file"], (cfg / "config.json").string());
  EXPECT_EQ(loc["dataset_index"], (cfg / "datasets.json").string());
  EXPECT_EQ(loc["history_file"], (cfg / "history").string());
  EXPECT_EQ(loc["default_data"], data.string());
  EXPECT_EQ(loc["platform"], "Linux");
  // The variable is read again at each call, so a change shows at once, and its trailing slash is
  // dropped.
  env.set("TOVRIN_DATA_DIR", "/later/");
  EXPECT_EQ(state::paths::config_locations()["default_data"], "/later");
  EXPECT_EQ(state::paths::local_uploads_index(), cfg / "local_uploads.json");
  EXPECT_EQ(state::paths::history_file(), cfg / "history");
}

}  // namespace

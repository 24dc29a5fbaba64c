// Which runtime a run uses: the command line's choice, the project's lookup, and the drift
// between kernel-metadata.json and the chosen runtime.
#include <gtest/gtest.h>

#include "base/json.h"
#include "cli/errors.h"
#include "commands/ending.h"
#include "commands/run/runtime_choice.h"
#include "project/runtime/document.h"
#include "support/temp_dir.h"
#include "ui/capture.h"

namespace {

using base::Json;
using testing_support::TempDir;

TEST(RuntimeChoice, FlagsAreShorthandsThatExcludeANamedRuntime) {
  struct Row {
    std::optional<std::string> rt;
    std::optional<bool> gpu;
    std::optional<std::string> chosen;
  } rows[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"tpu", std::nullopt, "tpu"},
      {std::nullopt, true, "gpu"},
      {std::nullopt, false, "default"},
      {"", true, "gpu"},  // an empty name counts as not given
  };
  for (const auto& r : rows) EXPECT_EQ(commands::runtime_choice(r.rt, r.gpu), r.chosen);
  for (bool gpu : {true, false}) {
    try {
      commands::runtime_choice("tpu", gpu);
      ADD_FAILURE() << "both accepted";
    } catch (const cli::UsageError& e) {
      EXPECT_STREQ(e.what(),
                   "--gpu/--no-gpu and --runtime tpu both choose a runtime; pass only one.  --gpu is shorthand for "
                   "--runtime gpu.");
    }
  }
}

class RuntimeProject : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("kernel-metadata.json", R"({"id": "me/x", "kernel_type": "notebook", "code_file": "a.ipynb"})");
  }
  Json runtime_file() const { return Json::parse(dir.read("runtime.json")); }
  TempDir dir;
};

TEST_F(RuntimeProject, ActiveRuntimeOrAChoiceForThisRunOnly) {
  ui::Capture cap;
  auto active = commands::select_runtime(dir.path(), std::nullopt);
  EXPECT_EQ(active.name, "default");
  EXPECT_EQ(active.config.label().text(), "CPU (default)");
  auto gpu = commands::select_runtime(dir.path(), "gpu");
  EXPECT_EQ(gpu.name, "gpu");
  EXPECT_EQ(gpu.config.machine_shape().text(), "NvidiaTeslaT4");
  EXPECT_EQ(runtime_file()["active"], "default");
  EXPECT_EQ(cap.out() + cap.err(), "");
}

TEST_F(RuntimeProject, AnUnknownNameIsRefusedWithTheNamesInOrder) {
  ui::Capture cap;
  try {
    commands::select_runtime(dir.path(), "a100");
    ADD_FAILURE() << "accepted";
  } catch (const commands::Refusal&) {
    EXPECT_EQ(commands::ending_status(std::current_exception(), cli::Mode::OneShot), 1);
  }
  EXPECT_EQ(cap.err(), "✗  Runtime 'a100' not found.\n");
  EXPECT_EQ(cap.out(),
            "ℹ  Available: default, gpu, gpu-p100, tpu\n"
            "Add one with:  tovrin runtime add <name> --gpu\n");
  EXPECT_TRUE(runtime_file().contains("runtimes")) << "seeded before the refusal";
}

TEST_F(RuntimeProject, DriftListsWhatTheMetadataSaysOtherwise) {
  const project::runtime::RuntimeConfig t4(project::runtime::presets()["gpu"]);
  const project::runtime::RuntimeConfig cpu(project::runtime::presets()["default"]);
  struct Row {
    const char* meta;
    project::runtime::RuntimeConfig config;
    std::vector<std::string> lines;
  } rows[] = {
      {R"({"id": "me/x", "enable_gpu": true, "machine_shape": "NvidiaTeslaT4"})", cpu,
       {"enable_gpu:  metadata True  →  runtime False", "machine_shape:  metadata 'NvidiaTeslaT4'  →  runtime None"}},
      {R"({"id": "me/x"})", t4,
       {"enable_gpu:  metadata False  →  runtime True", "machine_shape:  metadata None  →  runtime 'NvidiaTeslaT4'"}},
      // Truth is compared: 0 is false; a missing enable_internet is true on both sides.
      {R"({"id": "me/x", "enable_gpu": 0, "enable_tpu": "", "enable_internet": 1})", cpu, {}},
      {R"({"id": "me/x", "enable_internet": false, "enable_tpu": true})", cpu,
       {"enable_tpu:  metadata True  →  runtime False", "enable_internet:  metadata False  →  runtime True"}},
      {"not json", t4, {}},
  };
  for (const auto& r : rows) {
    dir.write("kernel-metadata.json", r.meta);
    EXPECT_EQ(commands::runtime_drift(dir.path(), r.config), r.lines) << r.meta;
  }
  EXPECT_EQ(commands::runtime_drift(dir / "missing", t4), std::vector<std::string>{});
}

}  // namespace

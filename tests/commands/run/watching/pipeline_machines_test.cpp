// The machine an execute asks Kaggle for: the built-in runtimes name machines Kaggle has, a
// retired shape from a runtime is named once and sent as it stands, and a runtime.json an
// earlier tovrin seeded keeps working.
#include "commands/run/watching/pipeline_fixture.h"

namespace pipeline_test {
namespace {

// runtime.json as tovrin seeded it before the built-in runtimes moved to current machines.
const char* kEarlierSeed = R"j({
  "active": "tpu",
  "runtimes": {
    "default": {"label": "CPU (default)", "enable_gpu": false, "enable_tpu": false, "machine_shape": null, "enable_internet": true},
    "gpu": {"label": "GPU (T4)", "enable_gpu": true, "enable_tpu": false, "machine_shape": "NvidiaTeslaT4", "enable_internet": true},
    "gpu-p100": {"label": "GPU (P100)", "enable_gpu": true, "enable_tpu": false, "machine_shape": "NvidiaTeslaP100", "enable_internet": true},
    "tpu": {"label": "TPU VM v3-8", "enable_gpu": false, "enable_tpu": true, "machine_shape": "Tpu1VmV38", "enable_internet": true}
  }
})j";

class ExecuteMachines : public PipelineTest {};

TEST_F(ExecuteMachines, ARetiredShapeIsNamedOnceAndSentAsTheRuntimeHoldsIt) {
  struct Row {
    const char* name;
    const char* runtime_json;               ///< nullptr: none yet, the built-in runtimes are seeded
    std::optional<std::string> runtime;     ///< --runtime
    const char* sent;                       ///< the machine shape Kaggle is asked for
    const char* warning;                    ///< nullptr: none
  } rows[] = {
      {"built-in tpu", nullptr, "tpu", "TpuV5E8", nullptr},
      {"built-in gpu", nullptr, "gpu", "NvidiaTeslaT4", nullptr},
      {"built-in gpu-p100, the metadata naming it too", nullptr, "gpu-p100", "NvidiaTeslaP100",
       "⚠  The machine shape NvidiaTeslaP100 is retired: Kaggle runs this push on GPU T4 ×2 (NvidiaTeslaT4) instead.\n"},
      {"an earlier seed's active tpu", kEarlierSeed, std::nullopt, "Tpu1VmV38",
       "⚠  The machine shape Tpu1VmV38 is retired: Kaggle runs this push on TPU v5e-8 (TpuV5E8) instead.\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(project() / "runtime.json");
    make_project("analysis.ipynb", NOTEBOOK, "notebook", {{"enable_gpu", true}, {"machine_shape", "NvidiaTeslaP100"}});
    if (r.runtime_json) dir.write("proj/runtime.json", r.runtime_json);
    kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    auto s = settings();
    s.no_pull = true;
    s.rt_name = r.runtime;
    Result got = run(s);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(kaggle.requests("SaveKernel").back().json()["machineShape"], r.sent);
    const size_t said = got.out.find("is retired");
    if (r.warning) {
      EXPECT_TRUE(in_order(got.out, {r.warning, "✓  Pushed — kernel is queued.\n"})) << got.out;
      EXPECT_EQ(got.out.find("is retired", said + 1), std::string::npos) << got.out;
    } else {
      EXPECT_EQ(said, std::string::npos) << got.out;
    }
    if (r.runtime_json) {
      EXPECT_EQ(dir.read("proj/runtime.json"), r.runtime_json);  // kept as it was written
    }
  }
}

// --gpu and --no-gpu ask for their accelerator whatever the project's "gpu" and "default" became;
// a project Kaggle's own client made runs on the machine its text switches say.
TEST_F(ExecuteMachines, TheMachineSentIsTheOneTheFlagsAndTheFilesSay) {
  const char* redefined = R"({"active": "default", "runtimes": {
      "default": {"enable_gpu": true, "machine_shape": "NvidiaTeslaT4"},
      "gpu": {"enable_tpu": true, "machine_shape": "TpuV5E8"}}})";
  struct Row {
    const char* name;
    const char* runtime_json;  ///< nullptr: none yet
    base::Json settings;       ///< the metadata's machine
    std::optional<bool> gpu;   ///< --gpu / --no-gpu
    bool enable_gpu, enable_tpu, enable_internet;
    const char* shape;  ///< nullptr: none sent
  } rows[] = {
      {"--no-gpu, default redefined", redefined, base::Json::object(), false, false, false, true, nullptr},
      {"--gpu, gpu redefined", redefined, base::Json::object(), true, true, false, true, "NvidiaTeslaT4"},
      {"Kaggle's init", nullptr,
       {{"enable_gpu", "false"}, {"enable_tpu", "false"}, {"enable_internet", "true"}}, std::nullopt, false, false,
       true, nullptr},
      // The first run seeds runtime.json: internet cut off in the file stays off.
      {"internet off as text", nullptr, {{"enable_internet", "false"}}, std::nullopt, false, false, false, nullptr},
      {"internet off", nullptr, {{"enable_internet", false}}, std::nullopt, false, false, false, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(project() / "runtime.json");
    make_project("analysis.ipynb", NOTEBOOK, "notebook", r.settings);
    if (r.runtime_json) dir.write("proj/runtime.json", r.runtime_json);
    kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    auto s = settings();
    s.no_pull = true;
    s.gpu = r.gpu;
    Result got = run(s);
    ASSERT_EQ(got.status, 0) << got.err;
    const base::Json sent = kaggle.requests("SaveKernel").back().json();
    EXPECT_EQ(sent["enableGpu"], r.enable_gpu);
    EXPECT_EQ(sent["enableTpu"], r.enable_tpu);
    EXPECT_EQ(sent["enableInternet"], r.enable_internet);
    EXPECT_EQ(sent.contains("machineShape") ? sent["machineShape"] : base::Json(),
              r.shape ? base::Json(r.shape) : base::Json());
    if (!r.runtime_json) {
      EXPECT_EQ(base::json::parse(dir.read("proj/runtime.json"))["active"], "default");
    }
  }
}

// A runtime.json entry Kaggle could not be sent as shown is refused in one line naming it, before
// either file is written or anything is sent.
TEST_F(ExecuteMachines, ARuntimeEntryKaggleWouldRefuseIsNamedAndNothingIsSent) {
  struct Row {
    base::Json entry;
    const char* said;
  } rows[] = {
      {{{"enable_gpu", "no"}}, "\"enable_gpu\" of runtime 'mine' in runtime.json must be true or false"},
      {{{"enable_gpu", "False "}}, "\"enable_gpu\" of runtime 'mine' in runtime.json must be true or false"},
      {{{"enable_tpu", "0"}}, "\"enable_tpu\" of runtime 'mine' in runtime.json must be true or false"},
      {{{"enable_internet", "off"}}, "\"enable_internet\" of runtime 'mine' in runtime.json must be true or false"},
      {{{"machine_shape", 5}}, "\"machine_shape\" of runtime 'mine' in runtime.json must be text"},
      {base::Json::array(), "Runtime 'mine' in runtime.json is not a JSON object"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.said);
    make_project("analysis.ipynb", NOTEBOOK, "notebook", base::Json::object());
    base::Json doc = {{"active", "mine"}, {"runtimes", {{"default", base::Json::object()}, {"mine", r.entry}}}};
    dir.write("proj/runtime.json", doc.dump());
    const std::string meta_before = dir.read("proj/kernel-metadata.json");
    kaggle.add_kernel({.ref = REF, .states = {"COMPLETE"}});
    const size_t saves = kaggle.count("SaveKernel");
    auto s = settings();
    s.no_pull = true;
    Result got = run(s);
    EXPECT_NE(got.status, 0);
    EXPECT_NE(got.err.find(r.said), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("Error:"), std::string::npos) << got.err;
    EXPECT_EQ(kaggle.count("SaveKernel"), saves);
    EXPECT_EQ(dir.read("proj/kernel-metadata.json"), meta_before);
  }
}

}  // namespace
}  // namespace pipeline_test

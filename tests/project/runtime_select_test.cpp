#include "project/runtime/select.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "project/kernel_metadata_edit.h"
#include "support/folder_swap.h"
#include "support/temp_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using base::Json;
using project::runtime::RuntimeConfig;
using testing_support::TempDir;

const char* kMetadata = R"({
  "id": "kestrel/caf\u00e9-model",
  "title": "Caf\u00e9 model \u2014 v2",
  "code_file": "train.ipynb",
  "language": "python",
  "kernel_type": "notebook",
  "is_private": true,
  "enable_gpu": false,
  "dataset_sources": ["kestrel/data"],
  "kernel_sources": [],
  "competition_sources": []
})";

Json doc_with(Json runtimes, std::optional<Json> active = std::nullopt) {
  Json d = Json::object();
  if (active) d["active"] = *active;
  d["runtimes"] = std::move(runtimes);
  return d;
}

TEST(ResolveActive, FallsBackToDefaultEntryThenPreset) {
  Json mine_default = {{"label", "mine"}, {"enable_gpu", true}};
  Json presets_with_own_default = project::runtime::presets();
  presets_with_own_default["default"] = mine_default;
  struct Row {
    const char* name;
    Json doc;
    std::string want_name;
    Json want_config;
  } rows[] = {
      {"named entry", doc_with(project::runtime::presets(), Json("gpu")), "gpu", project::runtime::presets()["gpu"]},
      {"no active member", doc_with(project::runtime::presets()), "default", project::runtime::presets()["default"]},
      {"a built-in name the document lacks", doc_with(Json::object(), Json("gpu")), "gpu",
       project::runtime::presets()["gpu"]},
      {"empty entry: its own defaults", doc_with(Json{{"gpu", Json::object()}, {"default", mine_default}}, Json("gpu")),
       "gpu", Json::object()},
      {"null default", doc_with(Json{{"default", nullptr}}), "default", project::runtime::presets()["default"]},
      {"a number names nothing", doc_with(project::runtime::presets(), Json(3)), "3",
       project::runtime::presets()["default"]},
  };
  for (const auto& r : rows) {
    auto got = project::runtime::resolve_active(project::runtime::Runtimes(r.doc));
    EXPECT_EQ(got.name, r.want_name) << r.name;
    EXPECT_EQ(got.config, RuntimeConfig(r.want_config)) << r.name;
  }
  for (const Json& active : {Json::array(), Json::object()}) {
    project::runtime::Runtimes runtimes(doc_with(project::runtime::presets(), active));
    EXPECT_THROW(project::runtime::resolve_active(runtimes), base::TypeError);
  }
  // An active name no entry stands for is named, never run as another entry.
  const Json refused[] = {doc_with(presets_with_own_default, Json("x")),
                          doc_with(Json{{"gpu", nullptr}, {"default", mine_default}}, Json("gpu")),
                          doc_with(Json{{"mine", {{"enable_gpu", "no"}}}}, Json("mine"))};
  for (const Json& doc : refused) {
    EXPECT_THROW(project::runtime::resolve_active(project::runtime::Runtimes(doc)), base::ValueError) << doc.dump();
  }
}

// The built-in runtimes replace a damaged runtime.json only in the folder it was kept aside in: a
// project folder swapped for a link to another project meanwhile leaves that one's files as they are.
TEST(SetActive, ADamagedFileIsReplacedOnlyInTheFolderItWasKeptIn) {
  TempDir dir;
  const std::string theirs = R"({"active": "mine", "runtimes": {"mine": {"label": "THEIRS"}}})";
  for (const char* project : {"proj", "other"}) dir.write(fs::path(project) / "kernel-metadata.json", kMetadata);
  dir.write("proj/runtime.json", "{bad");
  dir.write("other/runtime.json", theirs);
  testing_support::SwapFolderOnceKept swap(dir / "proj", dir / "proj.real", dir / "other");
  EXPECT_THROW(project::runtime::set_active(dir / "proj", "gpu", {}), base::OsError);
  EXPECT_EQ(dir.read("other/runtime.json"), theirs);
  EXPECT_EQ(dir.read("other/kernel-metadata.json"), kMetadata);
  EXPECT_EQ(dir.read("proj.real/runtime.json"), "{bad");  // put back, as nothing took its place
  EXPECT_FALSE(fs::exists(dir / "proj.real" / "runtime.json.bak"));
}

TEST(SetActive, WritesBothFilesKeepingOtherMetadataInPlace) {
  TempDir dir;
  dir.write("kernel-metadata.json", kMetadata);
  RuntimeConfig chosen = project::runtime::set_active(dir.path(), "gpu-p100", {});
  EXPECT_EQ(chosen, RuntimeConfig(project::runtime::presets()["gpu-p100"]));
  EXPECT_EQ(project::runtime::peek(dir.path())->at("active"), "gpu-p100");
  Json meta = project::kernel_metadata::read_object(dir.path());
  std::vector<std::string> keys;
  for (const auto& item : meta.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "code_file", "language", "kernel_type", "is_private",
                                            "enable_gpu", "dataset_sources", "kernel_sources", "competition_sources",
                                            "enable_tpu", "enable_internet", "machine_shape"}));
  EXPECT_EQ(meta["enable_gpu"], true);
  EXPECT_EQ(meta["enable_tpu"], false);
  EXPECT_EQ(meta["enable_internet"], true);
  EXPECT_EQ(meta["machine_shape"], "NvidiaTeslaP100");
  EXPECT_EQ(meta["title"], "Caf\u00e9 model \u2014 v2");
  std::string text = dir.read("kernel-metadata.json");
  EXPECT_NE(text.find(R"("title": "Caf\u00e9 model \u2014 v2")"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
}

TEST(SetActive, UnknownNameIsRefusedAfterTheFileIsSeeded) {
  TempDir dir;
  try {
    project::runtime::set_active(dir.path(), "GPU", {});
    FAIL() << "accepted";
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "Runtime 'GPU' not found.  Available: default, gpu, gpu-p100, tpu");
    EXPECT_TRUE(project::runtime::is_invalid_argument(e));
  }
  EXPECT_EQ(project::runtime::peek(dir.path())->at("active"), "default");
  EXPECT_FALSE(fs::exists(dir / "kernel-metadata.json"));
}

TEST(SetActive, WithoutMetadataOnlyRuntimeJsonChanges) {
  TempDir dir;
  project::runtime::set_active(dir.path(), "tpu", {});
  EXPECT_EQ(project::runtime::peek(dir.path())->at("active"), "tpu");
  EXPECT_FALSE(fs::exists(dir / "kernel-metadata.json"));
}

TEST(SetActive, DamagedMetadataLeavesItUntouchedWithTheSwitchStanding) {
  TempDir dir;
  dir.write("kernel-metadata.json", "{\"id\": ");
  try {
    project::runtime::set_active(dir.path(), "gpu", {});
    FAIL() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_TRUE(project::runtime::is_invalid_argument(e)) << base::kind_of(e);
  }
  EXPECT_EQ(dir.read("kernel-metadata.json"), "{\"id\": ");
  EXPECT_EQ(project::runtime::peek(dir.path())->at("active"), "gpu");
}

TEST(AddOrUpdate, ReplacesInPlaceOrAppendsWithoutTouchingMetadata) {
  TempDir dir;
  dir.write("kernel-metadata.json", kMetadata);
  project::runtime::set_active(dir.path(), "gpu", {});
  std::string meta_before = dir.read("kernel-metadata.json");
  Json fast = {{"label", "GPU no-internet"}, {"enable_gpu", true}, {"enable_tpu", false},
               {"machine_shape", nullptr}, {"enable_internet", false}};
  project::runtime::add_or_update(dir.path(), "fast-gpu", RuntimeConfig(fast), {});
  project::runtime::add_or_update(dir.path(), "gpu", RuntimeConfig(fast), {});
  Json doc = *project::runtime::peek(dir.path());
  std::vector<std::string> names;
  for (const auto& item : doc["runtimes"].items()) names.push_back(item.key());
  EXPECT_EQ(names, (std::vector<std::string>{"default", "gpu", "gpu-p100", "tpu", "fast-gpu"}));
  EXPECT_EQ(doc["runtimes"]["gpu"], fast);
  EXPECT_EQ(dir.read("kernel-metadata.json"), meta_before);
}

TEST(Remove, DefaultIsRefusedBeforeAnyIo) {
  TempDir dir;
  EXPECT_THROW(project::runtime::remove(dir / "missing-folder", "default", {}), base::ValueError);
  try {
    project::runtime::remove(dir.path(), "default", {});
    FAIL() << "accepted";
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "The 'default' runtime cannot be removed.");
  }
  EXPECT_FALSE(fs::exists(dir / "runtime.json"));
}

// A name the document lacks is refused, named with those it holds, as `use` refuses it; the
// file is seeded as the load seeds it.
TEST(Remove, AnUnknownNameIsRefused) {
  TempDir dir;
  try {
    project::runtime::remove(dir.path(), "nothing-here", {});
    ADD_FAILURE() << "removed a runtime that is not there";
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "Runtime 'nothing-here' not found.  Available: default, gpu, gpu-p100, tpu");
  }
  EXPECT_EQ(*project::runtime::peek(dir.path()), project::runtime::defaults(dir.path()));
}

TEST(Remove, ActiveRuntimeFallsBackToTheDocumentsOwnDefault) {
  TempDir dir;
  dir.write("kernel-metadata.json", kMetadata);
  project::runtime::set_active(dir.path(), "gpu", {});
  // The user redefined "default" to keep internet off; both files must agree afterwards.
  Json own_default = {{"label", "CPU offline"}, {"enable_gpu", false}, {"enable_tpu", false},
                      {"machine_shape", nullptr}, {"enable_internet", false}};
  project::runtime::add_or_update(dir.path(), "default", RuntimeConfig(own_default), {});
  project::runtime::remove(dir.path(), "gpu", {});
  Json doc = *project::runtime::peek(dir.path());
  EXPECT_EQ(doc["active"], "default");
  EXPECT_FALSE(doc["runtimes"].contains("gpu"));
  Json meta = project::kernel_metadata::read_object(dir.path());
  EXPECT_EQ(meta["enable_gpu"], false);
  EXPECT_EQ(meta["enable_tpu"], false);
  EXPECT_EQ(meta["enable_internet"], false);
  EXPECT_FALSE(meta.contains("machine_shape"));
}

TEST(Remove, ActiveRuntimeWithBuiltInDefault) {
  TempDir dir;
  dir.write("kernel-metadata.json", kMetadata);
  project::runtime::set_active(dir.path(), "gpu", {});
  project::runtime::remove(dir.path(), "gpu", {});
  Json meta = project::kernel_metadata::read_object(dir.path());
  EXPECT_EQ(meta["enable_gpu"], false);
  EXPECT_EQ(meta["enable_internet"], true);
  EXPECT_FALSE(meta.contains("machine_shape"));
}

// Present switches are written as the booleans the screen showed for them: Kaggle's texts as
// Kaggle reads them; any other value is refused, the file left alone.
TEST(ApplyToMetadata, AbsentMembersTakeDefaultsAndPresentOnesAreWrittenAsRead) {
  TempDir dir;
  dir.write("kernel-metadata.json", R"({"id": "me/x", "machine_shape": "Old"})");
  project::runtime::apply_to_metadata(dir.path(), RuntimeConfig(Json::object()));
  EXPECT_EQ(dir.read("kernel-metadata.json"),
            "{\n  \"id\": \"me/x\",\n  \"enable_gpu\": false,\n  \"enable_tpu\": false,\n  \"enable_internet\": true\n}");
  const Json odd = {{"enable_gpu", false}, {"enable_tpu", "True"}, {"enable_internet", "FALSE"}, {"machine_shape", ""}};
  project::runtime::apply_to_metadata(dir.path(), RuntimeConfig(odd));
  Json meta = project::kernel_metadata::read_object(dir.path());
  EXPECT_EQ(meta["enable_gpu"], false);
  EXPECT_EQ(meta["enable_tpu"], true);
  EXPECT_EQ(meta["enable_internet"], false);
  EXPECT_FALSE(meta.contains("machine_shape"));
  const std::string kept = dir.read("kernel-metadata.json");
  for (const Json& refused : {Json(nullptr), Json("yes"), Json(1)}) {
    EXPECT_THROW(project::runtime::apply_to_metadata(dir.path(), RuntimeConfig(Json{{"enable_gpu", refused}})),
                 base::ValueError);
    EXPECT_EQ(dir.read("kernel-metadata.json"), kept);
  }
}

TEST(ApplyToMetadata, ErrorsLeaveTheFileAlone) {
  TempDir dir;
  try {
    project::runtime::apply_to_metadata(dir.path(), RuntimeConfig(Json::object()));
    FAIL() << "accepted";
  } catch (const base::OsError& e) {
    EXPECT_EQ(std::string(e.what()), "kernel-metadata.json not found in " + dir.path().string());
    EXPECT_EQ(e.error_number(), ENOENT);
  }
  for (std::string bytes : {std::string("\xEF\xBB\xBF{}"), std::string("{\"a\": \"\xFF\"}"), std::string("[]")}) {
    dir.write("kernel-metadata.json", bytes);
    EXPECT_THROW(project::runtime::apply_to_metadata(dir.path(), RuntimeConfig(Json::object())), base::Error);
    EXPECT_EQ(dir.read("kernel-metadata.json"), bytes);
  }
}

TEST(ApplyToMetadata, KeepsPermissionBits) {
  TempDir dir;
  auto path = dir.write("kernel-metadata.json", "{}");
  ::chmod(path.c_str(), 0640);
  project::runtime::apply_to_metadata(dir.path(), RuntimeConfig(project::runtime::presets()["tpu"]));
  EXPECT_EQ(project_test::mode_of(path), 0640u);
}

TEST(AccelLabel, Vocabulary) {
  struct Row {
    Json config;
    const char* label;
  } rows[] = {
      {project::runtime::presets()["default"], "CPU"},
      {project::runtime::presets()["gpu"], "GPU (NvidiaTeslaT4)"},
      {project::runtime::presets()["gpu-p100"], "retired → GPU T4 ×2"},
      {project::runtime::presets()["tpu"], "TPU"},
      {Json{{"enable_tpu", true}, {"enable_gpu", true}}, "TPU"},
      {Json{{"enable_gpu", true}, {"machine_shape", ""}}, "GPU"},
      {Json::object(), "CPU"},
      {Json{{"enable_gpu", "false"}}, "CPU"},
      {Json{{"enable_gpu", "TRUE"}}, "GPU"},
      // A shape Kaggle knows names the machine over the switches.
      {Json{{"enable_gpu", true}, {"machine_shape", "TpuV5E8"}}, "TPU"},
      {Json{{"enable_tpu", true}, {"machine_shape", "NvidiaTeslaT4"}}, "GPU (NvidiaTeslaT4)"},
      {Json{{"machine_shape", "NvidiaL4"}}, "GPU (NvidiaL4)"},
      // A retired shape: what Kaggle runs in its place, marked, however the shape is written.
      {Json{{"enable_gpu", true}, {"machine_shape", " nvidiaTESLAp100 "}}, "retired → GPU T4 ×2"},
      {Json{{"enable_tpu", true}, {"machine_shape", "TpuV38"}}, "retired → TPU v5e-8"},
      {Json{{"enable_tpu", true}, {"machine_shape", "TpuV232"}}, "retired → CPU"},
      {Json{{"enable_gpu", true}, {"machine_shape", "tpuv2256"}}, "retired → CPU"},
      {Json{{"machine_shape", "Tpu1VmV38"}}, "retired → TPU v5e-8"},
      {Json{{"enable_gpu", true}, {"machine_shape", "NvidiaTeslaP1000"}}, "GPU (NvidiaTeslaP1000)"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(project::runtime::accel_label(RuntimeConfig(r.config)), r.label) << r.config.dump();
  }
}

}  // namespace

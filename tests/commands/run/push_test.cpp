// push: the checks before the upload, the machine --gpu/--no-gpu set, the lines and the
// envelope, and the quota snapshot kept for status --detail.
#include <gtest/gtest.h>

#include "commands/run/push.h"
#include "commands/run/pushing.h"
#include "kaggle/errors.h"
#include "commands/run/run_fixture.h"
#include "project/notebook/instrument.h"
#include "project/notebook/undo_sidecar.h"
#include "state/paths.h"
#include "support/left_behind.h"
#include "term/sanitize.h"
#include "ui/capture.h"
#include "ui/json.h"

namespace {

using namespace run_test;

class Push : public RunCommandTest {
 protected:
  int push(bool gpu = false, bool no_gpu = false) {
    return status_of([&] { return commands::push::run({.folder = dir.path().string(), .gpu = gpu, .no_gpu = no_gpu}); });
  }
  bool snapshot_kept() const { return state::paths::detail::document().contains(std::string("quota_at_push:") + REF); }
};

TEST_F(Push, UploadsWithoutTouchingTheMetadataAndKeepsAQuotaSnapshot) {
  const std::string text =
      "{\"id\":\"tester/my-notebook\", \"title\": \"My notebook\", \"code_file\": \"nb.ipynb\",\n"
      "\"language\": \"python\", \"kernel_type\": \"notebook\"}\n";
  project(text);
  ui::Capture cap;
  EXPECT_EQ(push(), 0) << cap.err();
  EXPECT_EQ(dir.read("kernel-metadata.json"), text);  // no flag: never rewritten, whatever its layout
  EXPECT_EQ(kaggle.count("SaveKernel"), 1u);
  EXPECT_NE(cap.out().find("ℹ  Kernel:  tester/my-notebook\n"
                           "ℹ  GPU:     ✗\n"
                           "✓  Pushed — Kaggle is queuing:  tester/my-notebook\n"
                           "ℹ  Watch:  tovrin watch\n"
                           "ℹ  Pull:   tovrin pull\n"),
            std::string::npos)
      << cap.out();
  base::Json snapshot = state::paths::detail::document()[std::string("quota_at_push:") + REF];
  EXPECT_EQ(snapshot["gpu"], base::Json({{"used", 1.0}, {"total", 30.0}}));
}

TEST_F(Push, ANotebookAKilledRunLeftInstrumentedIsPutBackBeforeTheUpload) {
  project();
  const fs::path nb = dir.path() / "nb.ipynb";
  const std::string original = dir.read("nb.ipynb");
  project::notebook::keep_undo(nb, original, nb.parent_path());
  ASSERT_TRUE(project::notebook::inject_tracker(nb));
  ui::Capture cap;
  ASSERT_EQ(push(), 0) << cap.err();
  EXPECT_EQ(dir.read("nb.ipynb"), original);
  EXPECT_FALSE(fs::exists(project::notebook::undo_sidecar(nb)));
  const std::string pushed = kaggle.requests("SaveKernel").back().json()["text"].get<std::string>();
  EXPECT_EQ(pushed.find("tovrin cell tracker"), std::string::npos) << pushed;
}

// Files named like the temps of the project's files that no killed run left are the user's: a
// push keeps them as they are, and takes the leftover of a write that was killed.
TEST_F(Push, KeepsTempsBesideTheProjectFilesItNeverMade) {
  project();
  const std::vector<std::string> look_alikes = {"kernel-metadata.json.0123456789.tmp", "runtime.json.abcdefghij.tmp",
                                                "nb.ipynb.2024121501.tmp", ".nb.ipynb.tovrin-undo.checkpoint.tmp"};
  for (const auto& name : look_alikes) dir.write(name, "mine");
  const fs::path killed = testing_support::killed_write_temp(dir / "nb.ipynb");
  ui::Capture cap;
  ASSERT_EQ(push(), 0) << cap.err();
  EXPECT_FALSE(fs::exists(killed));
  for (const auto& name : look_alikes) EXPECT_EQ(dir.read(name), "mine") << name;
}

TEST_F(Push, JsonModeWritesOneEnvelopeAndNothingElseOnStdout) {
  project();
  ui::Capture cap;
  ui::set_json(true);
  ASSERT_EQ(push(true), 0);
  std::string out = cap.out();
  ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  base::Json envelope = base::json::parse(out);
  EXPECT_EQ(envelope["command"], "push");
  EXPECT_EQ(envelope["data"], base::Json({{"ref", REF}, {"gpu", true}}));
  EXPECT_NE(cap.err().find("Pushed — Kaggle is queuing:  tester/my-notebook"), std::string::npos);
}

TEST_F(Push, GpuFlagsRewriteTheMachineSettingsInTheirPlaces) {
  struct Row {
    bool gpu, no_gpu;
    const char* glyph;
    const char* written;  ///< what follows "kernel_type"
  } rows[] = {
      {true, false, "✓", "  \"enable_gpu\": true,\n  \"enable_tpu\": false,\n  \"machine_shape\": \"NvidiaTeslaT4\"\n}"},
      {false, true, "✗", "  \"enable_gpu\": false,\n  \"enable_tpu\": false\n}"},
      {true, true, "✗", "  \"enable_gpu\": false,\n  \"enable_tpu\": false\n}"},
  };
  for (const auto& r : rows) {
    // A title with "è" and no machine settings: the keys are appended last, the text escaped.
    project("{\"id\": \"tester/my-notebook\", \"title\": \"Caf\xC3\xA8 noir\", \"code_file\": \"nb.ipynb\", "
            "\"language\": \"python\", \"kernel_type\": \"notebook\"}");
    ui::Capture cap;
    ASSERT_EQ(push(r.gpu, r.no_gpu), 0);
    EXPECT_EQ(dir.read("kernel-metadata.json"), std::string("{\n  \"id\": \"tester/my-notebook\",\n"
                                                            "  \"title\": \"Caf\\u00e8 noir\",\n"
                                                            "  \"code_file\": \"nb.ipynb\",\n"
                                                            "  \"language\": \"python\",\n"
                                                            "  \"kernel_type\": \"notebook\",\n") +
                                                    r.written);
    EXPECT_NE(cap.out().find(std::string("ℹ  GPU:     ") + r.glyph + "\n"), std::string::npos) << cap.out();
  }
}

// --gpu and --no-gpu ask Kaggle for the machine execute's do (the project's "gpu" and "default"
// runtimes, else the built-in ones), whatever the project ran on, so the request says what the
// GPU line shows; internet and everything else stay as the project has them.
TEST_F(Push, GpuFlagsSendTheMachineTheGpuLineShows) {
  const std::string own_gpu = R"({"runtimes": {"gpu": {"enable_gpu": true, "machine_shape": "NvidiaL4"}}})";
  struct Row {
    const char* name;
    base::Json settings;     ///< the project's machine settings
    const char* runtime_json;  ///< nullptr: none
    bool gpu;
    bool enable_gpu, enable_tpu;
    std::optional<std::string> shape;  ///< machineShape sent
  } rows[] = {
      {"a T4 project, --no-gpu", {{"enable_gpu", true}, {"machine_shape", "NvidiaTeslaT4"}}, nullptr, false, false,
       false, std::nullopt},
      {"a P100 project, --no-gpu", {{"enable_gpu", true}, {"machine_shape", " nvidiaTeslaP100 "}}, nullptr, false,
       false, false, std::nullopt},
      {"a TPU project, --gpu", {{"enable_tpu", true}, {"machine_shape", "TpuV5E8"}}, nullptr, true, true, false,
       "NvidiaTeslaT4"},
      {"a TPU project, --no-gpu", {{"enable_tpu", "True"}, {"machine_shape", "TpuV38"}}, nullptr, false, false, false,
       std::nullopt},
      {"a P100 project, --gpu", {{"enable_gpu", true}, {"machine_shape", "NvidiaTeslaP100"}}, nullptr, true, true,
       false, "NvidiaTeslaT4"},
      {"a CPU project, --gpu, its own gpu runtime", base::Json::object(), own_gpu.c_str(), true, true, false,
       "NvidiaL4"},
      {"a damaged runtime.json, --gpu", base::Json::object(), "{not json", true, true, false, "NvidiaTeslaT4"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove(dir / "runtime.json");
    base::Json meta = metadata();
    meta["enable_internet"] = false;
    meta.update(r.settings);
    project(meta.dump(2));
    if (r.runtime_json) dir.write("runtime.json", r.runtime_json);
    ui::Capture cap;
    ASSERT_EQ(push(r.gpu, !r.gpu), 0) << cap.err();
    EXPECT_NE(cap.out().find(std::string("ℹ  GPU:     ") + (r.enable_gpu ? "✓" : "✗") + "\n"), std::string::npos);
    const base::Json sent = kaggle.requests("SaveKernel").back().json();
    EXPECT_EQ(sent["enableGpu"], r.enable_gpu);
    EXPECT_EQ(sent["enableTpu"], r.enable_tpu);
    EXPECT_EQ(sent["enableInternet"], false);
    EXPECT_EQ(sent.contains("machineShape") ? std::optional(sent["machineShape"].get<std::string>()) : std::nullopt,
              r.shape);
    EXPECT_EQ(cap.out().find("is retired"), std::string::npos) << cap.out();  // no retired shape left to send
    if (r.runtime_json) {
      EXPECT_EQ(dir.read("runtime.json"), r.runtime_json);  // read, never written
    } else {
      EXPECT_FALSE(fs::exists(dir / "runtime.json"));
    }
  }
}

// A table of metadata files and the request each sends: the switches read as Kaggle's client
// reads them (its own `kernels init` writes text), anything else refused before a byte is sent;
// every mix of shape and switches goes as written, the GPU line naming the machine the shape
// picks and a disagreement said.
TEST_F(Push, EachMetadataFileSendsTheMachineTheScreenShows) {
  struct Row {
    const char* name;
    base::Json settings;
    const char* refused;  ///< the refused member, or nullptr when it is sent
    bool gpu_line;
    base::Json sent;  ///< isPrivate, enableGpu, enableTpu, enableInternet, and machineShape when sent
    const char* warned;  ///< part of the machine warning, or nullptr for none
  } rows[] = {
      {"Kaggle's own init",
       {{"is_private", "true"}, {"enable_gpu", "false"}, {"enable_tpu", "false"}, {"enable_internet", "true"}},
       nullptr, false, {{"isPrivate", true}, {"enableGpu", false}, {"enableTpu", false}, {"enableInternet", true}},
       nullptr},
      {"texts in other cases",
       {{"is_private", "False"}, {"enable_gpu", "TRUE"}, {"enable_tpu", "fAlSe"}, {"enable_internet", "FALSE"}},
       nullptr, true, {{"isPrivate", false}, {"enableGpu", true}, {"enableTpu", false}, {"enableInternet", false}},
       nullptr},
      {"booleans", {{"enable_gpu", false}, {"enable_internet", false}}, nullptr, false,
       {{"isPrivate", true}, {"enableGpu", false}, {"enableTpu", false}, {"enableInternet", false}}, nullptr},
      {"yes", {{"enable_gpu", "yes"}}, "enable_gpu", false, {}, nullptr},
      {"null", {{"enable_tpu", nullptr}}, "enable_tpu", false, {}, nullptr},
      {"a number", {{"enable_internet", 0}}, "enable_internet", false, {}, nullptr},
      {"blanks around", {{"is_private", " true"}}, "is_private", false, {}, nullptr},
      {"T4 and its switch", {{"enable_gpu", "true"}, {"machine_shape", "NvidiaTeslaT4"}}, nullptr, true,
       {{"isPrivate", true}, {"enableGpu", true}, {"enableTpu", false}, {"enableInternet", true},
        {"machineShape", "NvidiaTeslaT4"}},
       nullptr},
      {"T4 without its switch", {{"machine_shape", "NvidiaTeslaT4"}}, nullptr, true,
       {{"isPrivate", true}, {"enableGpu", false}, {"enableTpu", false}, {"enableInternet", true},
        {"machineShape", "NvidiaTeslaT4"}},
       "machine_shape NvidiaTeslaT4 is a GPU, but enable_gpu is false and enable_tpu false"},
      {"T4 with the TPU switch", {{"enable_tpu", true}, {"machine_shape", "NvidiaTeslaT4"}}, nullptr, true,
       {{"isPrivate", true}, {"enableGpu", false}, {"enableTpu", true}, {"enableInternet", true},
        {"machineShape", "NvidiaTeslaT4"}},
       "machine_shape NvidiaTeslaT4 is a GPU, but enable_gpu is false and enable_tpu true"},
      {"TPU with the GPU switch", {{"enable_gpu", true}, {"machine_shape", "TpuV5E8"}}, nullptr, false,
       {{"isPrivate", true}, {"enableGpu", true}, {"enableTpu", false}, {"enableInternet", true},
        {"machineShape", "TpuV5E8"}},
       "machine_shape TpuV5E8 is a TPU, but enable_gpu is true and enable_tpu false"},
      {"TPU and its switch", {{"enable_tpu", "True"}, {"machine_shape", "TpuV5E8"}}, nullptr, false,
       {{"isPrivate", true}, {"enableGpu", false}, {"enableTpu", true}, {"enableInternet", true},
        {"machineShape", "TpuV5E8"}},
       nullptr},
      {"both switches, no shape", {{"enable_gpu", true}, {"enable_tpu", true}}, nullptr, false,
       {{"isPrivate", true}, {"enableGpu", true}, {"enableTpu", true}, {"enableInternet", true}},
       "enable_gpu and enable_tpu are both true"},
      {"a shape Kaggle gives no kind", {{"enable_gpu", true}, {"machine_shape", "Gpu"}}, nullptr, true,
       {{"isPrivate", true}, {"enableGpu", true}, {"enableTpu", false}, {"enableInternet", true},
        {"machineShape", "Gpu"}},
       nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    base::Json meta = metadata();
    for (const char* key : {"is_private", "enable_gpu", "enable_tpu", "enable_internet"}) meta.erase(key);
    meta.update(r.settings);
    const std::string text = meta.dump(2);
    project(text);
    const std::size_t before = kaggle.requests("SaveKernel").size();
    ui::Capture cap;
    ui::set_json(true);
    const int status = push();
    EXPECT_EQ(dir.read("kernel-metadata.json"), text);
    if (r.refused) {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(kaggle.requests("SaveKernel").size(), before);
      EXPECT_NE(cap.err().find(std::string("\n✗  \"") + r.refused + "\" in kernel-metadata.json must be true or false\n"),
                std::string::npos)
          << cap.err();
      EXPECT_EQ(cap.err().find("GPU:"), std::string::npos) << cap.err();
      continue;
    }
    ASSERT_EQ(status, 0) << cap.err();
    EXPECT_NE(cap.err().find(std::string("ℹ  GPU:     ") + (r.gpu_line ? "✓" : "✗") + "\n"), std::string::npos);
    EXPECT_EQ(base::json::parse(cap.out())["data"]["gpu"], r.gpu_line);
    const base::Json sent = kaggle.requests("SaveKernel").back().json();
    for (const char* key : {"isPrivate", "enableGpu", "enableTpu", "enableInternet", "machineShape"}) {
      EXPECT_EQ(sent.contains(key) ? sent[key] : base::Json(), r.sent.contains(key) ? r.sent[key] : base::Json()) << key;
    }
    EXPECT_EQ(cap.err().find("asks for two machines") != std::string::npos, r.warned != nullptr) << cap.err();
    if (r.warned) {
      EXPECT_NE(cap.err().find(r.warned), std::string::npos) << cap.err();
    }
  }
}

TEST_F(Push, RefusalsLeaveTheFolderAsItWas) {
  {
    ui::Capture cap;
    EXPECT_EQ(push(true), 1);
    EXPECT_NE(cap.err().find("No kernel-metadata.json in " + work().string()), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "kernel-metadata.json"));
  }
  const std::string incoherent = R"({"id": "tester/my-notebook", "kernel_type": "Notebook", "code_file": "nb.ipynb"})";
  project(incoherent);
  ui::Capture cap;
  EXPECT_EQ(push(true), 1);
  EXPECT_NE(cap.err().find("kernel_type is 'Notebook'"), std::string::npos) << cap.err();
  EXPECT_EQ(dir.read("kernel-metadata.json"), incoherent);
  EXPECT_EQ(kaggle.count("SaveKernel"), 0u);
  EXPECT_FALSE(snapshot_kept());
}

// Kaggle made the version without what it refused and started it: the push is accepted, one
// warning names what was left out, and the envelope does too.
TEST_F(Push, RefusedSourcesAreNamedOnceAndThePushStands) {
  base::Json meta = metadata();
  meta["dataset_sources"] = {"tester/data", "other/private"};
  meta["keywords"] = {"not-a-tag"};
  project(meta.dump(2));
  kaggle.add_kernel({.ref = REF, .version = 2});
  kaggle.refuse_on_push("other/private");
  kaggle.refuse_on_push("not-a-tag");
  ui::Capture cap;
  ui::set_json(true);
  ASSERT_EQ(push(), 0) << cap.err();
  const std::string warning =
      "⚠  Kaggle refused dataset other/private, tag not-a-tag — version 3 was started without them.\n";
  EXPECT_NE(cap.err().find(warning + "✓  Pushed — Kaggle is queuing:  tester/my-notebook\n"), std::string::npos)
      << cap.err();
  EXPECT_EQ(base::json::parse(cap.out())["data"],
            base::Json::parse(R"({"ref": "tester/my-notebook", "gpu": false,
                                  "refused": [{"kind": "dataset", "name": "other/private"},
                                              {"kind": "tag", "name": "not-a-tag"}]})"));
  EXPECT_TRUE(snapshot_kept());
  EXPECT_EQ(kaggle.count("SaveKernel"), 1u);
}

// A name Kaggle echoes back can hold anything: on a terminal it stays on its row, its line
// feed shown and its direction override gone, so it cannot forge a line of tovrin's; a file
// or a pipe gets the bytes as Kaggle sent them.
TEST_F(Push, RefusedNamesCannotForgeALineOnATerminal) {
  const std::string forged = "me/data\n✓  Pushed — Kaggle is queuing:  tester/other";
  const std::string reversed = "me/\u202Eatad\u2066x\u2069";
  base::Json meta = metadata();
  meta["dataset_sources"] = {forged};
  meta["keywords"] = {reversed};
  struct Row {
    bool terminal;
    std::string warning;
  } rows[] = {
      {true, "⚠  Kaggle refused dataset me/data↵✓  Pushed — Kaggle is queuing:  tester/other, tag me/atadx — version 3 "
             "was started without them.\n"},
      {false, "⚠  Kaggle refused dataset " + forged + ", tag " + reversed + " — version 3 was started without them.\n"},
  };
  for (const auto& r : rows) {
    project(meta.dump(2));
    kaggle.add_kernel({.ref = REF, .version = 2});
    kaggle.refuse_on_push(forged);
    kaggle.refuse_on_push(reversed);
    ui::Capture cap({.out = {.terminal = r.terminal}});
    ASSERT_EQ(push(), 0) << cap.err();
    const std::string shown = term::strip_sgr(cap.out());
    EXPECT_NE(shown.find(r.warning), std::string::npos) << r.terminal << shown;
    if (r.terminal) {
      EXPECT_EQ(shown.find("\n✓  Pushed — Kaggle is queuing:  tester/other"), std::string::npos) << shown;
    }
  }
}

// A title kernel-metadata.json holds (Kaggle's, when the file was pulled) is shown in the check
// before the push as a refused name is: on its row, never turned around.
TEST_F(Push, ATitleInTheCheckCannotForgeALineOnATerminal) {
  base::Json meta = metadata();
  meta["title"] = "Notes\n\u2713  Pushed \u2014 Kaggle is queuing:  tester/other \u202Eevil";
  project(meta.dump(2));
  ui::Capture cap({.out = {.terminal = true}});
  ASSERT_EQ(push(), 0) << cap.err();
  const std::string shown = term::strip_sgr(cap.out());
  EXPECT_NE(shown.find("The title \"Notes\u21b5\u2713  Pushed \u2014 Kaggle is queuing:  tester/other evil\" resolves to "),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("\n\u2713  Pushed \u2014 Kaggle is queuing:  tester/other"), std::string::npos) << shown;
}

// A retired machine shape, however kernel-metadata.json spells it, is named once with what
// Kaggle runs the push on instead, and the request goes exactly as written.
TEST_F(Push, ARetiredShapeIsNamedWithItsReplacementAndSentAsWritten) {
  struct Row {
    const char* shape;
    const char* warning;  ///< nullptr: none
  } rows[] = {
      {"NvidiaTeslaP100", "The machine shape NvidiaTeslaP100 is retired: Kaggle runs this push on GPU T4 ×2 "
                          "(NvidiaTeslaT4) instead."},
      {" tpu1vmv38 ", "The machine shape tpu1vmv38 is retired: Kaggle runs this push on TPU v5e-8 (TpuV5E8) instead."},
      {"TpuV38", "The machine shape TpuV38 is retired: Kaggle runs this push on TPU v5e-8 (TpuV5E8) instead."},
      {"TPUV232", "The machine shape TPUV232 is retired: Kaggle runs this push on CPU instead, with no accelerator."},
      {"TpuV2256", "The machine shape TpuV2256 is retired: Kaggle runs this push on CPU instead, with no accelerator."},
      {"NvidiaTeslaT4", nullptr},
      {"TpuV5E8", nullptr},
      {"Gpu", nullptr},
  };
  for (const auto& r : rows) {
    base::Json meta = metadata();
    meta["enable_gpu"] = true;
    meta["machine_shape"] = r.shape;
    const std::string text = meta.dump(2);
    project(text);
    ui::Capture cap;
    ui::set_json(true);
    ASSERT_EQ(push(), 0) << r.shape << cap.err();
    const std::string err = cap.err();
    const size_t said = err.find("is retired");
    if (r.warning) {
      // Before the push is sent, and only once.
      EXPECT_NE(err.find(std::string("⚠  ") + r.warning + "\n✓  Pushed"), std::string::npos) << err;
      EXPECT_EQ(err.find("is retired", said + 1), std::string::npos) << err;
    } else {
      EXPECT_EQ(said, std::string::npos) << r.shape << err;
    }
    EXPECT_EQ(kaggle.requests("SaveKernel").back().json()["machineShape"], r.shape);
    EXPECT_EQ(dir.read("kernel-metadata.json"), text) << r.shape;
  }
}

// A title Kaggle does not resolve to the id: said before the push, and after it the kernel
// Kaggle answered with, which the lines and the envelope then name.
TEST_F(Push, ATitleThatIsNotTheIdIsSaidBeforeAndTheAnsweredKernelAfter) {
  base::Json meta = metadata();
  meta["title"] = "Ma note d'\u00e9t\u00e9";
  project(meta.dump(2));
  ui::Capture cap;
  ui::set_json(true);
  ASSERT_EQ(push(), 0) << cap.err();
  EXPECT_NE(cap.err().find("⚠  The title \"Ma note d'\u00e9t\u00e9\" resolves to tester/ma-note-d-ete, not to the id "
                           "tester/my-notebook: Kaggle makes a new kernel as tester/ma-note-d-ete or refuses the push, "
                           "and renames an existing one to it.\n"),
            std::string::npos)
      << cap.err();
  EXPECT_NE(cap.err().find("⚠  Kaggle took the push as  tester/ma-note-d-ete  — not tester/my-notebook; set \"id\" in "
                           "kernel-metadata.json to it.\n✓  Pushed — Kaggle is queuing:  tester/ma-note-d-ete\n"),
            std::string::npos)
      << cap.err();
  EXPECT_EQ(base::json::parse(cap.out())["data"]["ref"], "tester/ma-note-d-ete");
  EXPECT_TRUE(kaggle.kernel("tester/ma-note-d-ete"));

  // Told to refuse instead, Kaggle starts nothing.
  kaggle.refuse_mismatched_titles();
  meta["id"] = "tester/another-notebook";
  project(meta.dump(2));
  ui::Capture refused;
  try {
    commands::push::run({.folder = dir.path().string()});
    ADD_FAILURE() << "the push went through";
  } catch (const kaggle::HttpError& e) {
    EXPECT_STREQ(e.what(), "400 Bad Request: Your kernel title does not resolve to the specified id");
  }
  EXPECT_EQ(refused.err().find("Pushed"), std::string::npos);
  EXPECT_FALSE(kaggle.kernel("tester/another-notebook"));
}

TEST_F(Push, ATitleThatResolvesToTheIdSaysNothing) {
  struct Row {
    const char* id;
    const char* title;
  } rows[] = {{"tester/my-notebook", "My notebook"}, {"tester/My-Notebook", "my notebook"},
              {"tester/cafe-noir", "Caf\u00e9 noir"}, {"tester/it-s-mine", "It's mine"},
              {"tester/final-model", "\ufb01nal model"}, {"tester/strasse-analyse", "Stra\u00dfe Analyse"},
              {"tester/my-notebook", nullptr}, {"tester/my-notebook", ""}};
  for (const auto& r : rows) {
    base::Json meta = metadata(r.id);
    if (r.title) {
      meta["title"] = r.title;
    } else {
      meta.erase("title");
    }
    project(meta.dump(2));
    ui::Capture cap;
    ASSERT_EQ(push(), 0) << r.id << cap.err();
    EXPECT_EQ(cap.out().find("⚠"), std::string::npos) << r.id << cap.out();
  }
}

// The check before a push reads the title as Kaggle's client does.
TEST(PushTitle, WarnsWhereKagglesSlugOfTheTitleIsNotTheIds) {
  struct Row {
    const char* id;
    const char* title;
    const char* named;  // the kernel the warning names, or none
  } rows[] = {
      {"tester/final-model", "\ufb01nal model", nullptr},
      {"tester/oresund-bridge", "\u00d8resund bridge", nullptr},
      {"tester/toms-notebook", "Tom\u2019s notebook", nullptr},
      {"tester/my-notebook", "\u6570\u636e\u5206\u6790", "tester/shu-ju-fen-xi"},
      {"tester/dont-panic", "Don't panic", "tester/don-t-panic"},
      {"tester/1-000-rows", "1,000 rows", "tester/1000-rows"},
  };
  for (const auto& r : rows) {
    const auto warning = commands::pushing::title_warning(r.id, r.title);
    if (!r.named) {
      EXPECT_EQ(warning, std::nullopt) << r.title;
    } else {
      ASSERT_TRUE(warning) << r.title;
      EXPECT_NE(warning->find(std::string("resolves to ") + r.named + ", not to the id " + r.id), std::string::npos)
          << *warning;
    }
  }
}

// A title that gives no slug at all names no kernel: warned as any title that is not the id,
// and Kaggle refuses the push, for a new kernel and an existing one alike.
TEST_F(Push, ATitleThatGivesNoSlugIsWarnedAndKaggleRefusesThePush) {
  kaggle.add_kernel({.ref = "tester/existing"});
  for (const char* title : {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", "!!!!!!", "&amp;&amp;&amp;"}) {
    for (const char* id : {"tester/brand-new", "tester/existing"}) {
      SCOPED_TRACE(std::string(title) + " " + id);
      base::Json meta = metadata(id);
      meta["title"] = title;
      project(meta.dump(2));
      ui::Capture cap;
      EXPECT_THROW(commands::push::run({.folder = dir.path().string()}), kaggle::HttpError);
      EXPECT_NE(cap.out().find(std::string("⚠  The title \"") + title + "\" resolves to no slug at all, not to the id " +
                               id + ": Kaggle refuses a push with it.\n"),
                std::string::npos)
          << cap.out();
      EXPECT_EQ(cap.out().find("Pushed"), std::string::npos);
    }
  }
  EXPECT_FALSE(kaggle.kernel("tester/brand-new"));
  EXPECT_EQ(kaggle.kernel("tester/existing")->version, 1);
}

TEST_F(Push, ARejectedPushKeepsTheFlagButNoSnapshot) {
  project();
  kaggle.script("SaveKernel", Reply::json({{"ref", ""}, {"error", "Notebook is too large"}}));
  ui::Capture cap;
  EXPECT_EQ(status_of([&] {
              try {
                return commands::push::run({.folder = dir.path().string(), .no_gpu = true});
              } catch (const service::PushRejected& e) {
                EXPECT_NE(commands::failure_text(e).find("Kaggle rejected the push."), std::string::npos);
                throw;
              }
            }),
            1);
  EXPECT_EQ(base::json::parse(dir.read("kernel-metadata.json"))["enable_gpu"], false);
  EXPECT_FALSE(snapshot_kept());
  EXPECT_EQ(cap.out().find("Pushed"), std::string::npos);
}

}  // namespace

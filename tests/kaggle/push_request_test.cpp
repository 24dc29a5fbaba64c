#include "kaggle/push_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "base/error.h"
#include "support/temp_dir.h"

namespace {

using base::Json;
using testing_support::TempDir;

Json metadata() {
  return {{"id", "alice/my-notebook"},    {"title", "My notebook"},      {"code_file", "nb.ipynb"},
          {"language", "python"},         {"kernel_type", "notebook"},   {"is_private", "false"},
          {"enable_gpu", true},           {"dataset_sources", {"alice/data"}}, {"keywords", {"gpu"}},
          {"machine_shape", "NvidiaTeslaT4"}};
}

/// The request for the folder's kernel-metadata.json, read as the service reads it.
kaggle::KernelPushRequest request_for(const TempDir& dir) {
  return kaggle::push_request(Json::parse(dir.read("kernel-metadata.json")), dir.path());
}

const char* NOTEBOOK = R"nb({"cells": [{"cell_type": "code", "source": ["print(1)\n", "print(2)"],
  "outputs": [{"output_type": "stream", "text": "1"}]}, {"cell_type": "markdown", "source": ["# hi"]}],
  "metadata": {}, "nbformat": 4, "nbformat_minor": 5})nb";

TEST(PushRequest, BuiltFromMetadataAndCodeFile) {
  TempDir dir;
  dir.write("kernel-metadata.json", metadata().dump());
  dir.write("nb.ipynb", NOTEBOOK);
  dir.write("secret.txt", "never sent");
  auto req = request_for(dir);
  EXPECT_EQ(req.slug, "alice/my-notebook");
  EXPECT_EQ(req.new_title, "My notebook");
  EXPECT_FALSE(req.is_private);
  EXPECT_TRUE(req.enable_gpu);
  EXPECT_TRUE(req.enable_internet);
  EXPECT_EQ(req.dataset_sources, std::vector<std::string>{"alice/data"});
  EXPECT_EQ(req.category_ids, std::vector<std::string>{"gpu"});
  EXPECT_EQ(req.machine_shape, "NvidiaTeslaT4");
  auto nb = Json::parse(req.text);
  EXPECT_EQ(nb["cells"][0]["outputs"], Json::array());
  EXPECT_EQ(nb["cells"][0]["source"], "print(1)\nprint(2)");
  EXPECT_EQ(nb["cells"][1]["source"], "# hi");
  EXPECT_EQ(req.text.find("never sent"), std::string::npos);
}

TEST(PushRequest, RefusedWithAReason) {
  struct Row {
    const char* name;
    Json change;
    const char* kind;
    std::string want;  ///< "{dir}" stands for the project folder
  } rows[] = {
      {"short title", {{"title", "abc"}}, "ValueError", "Title must be at least five characters"},
      {"no id", {{"id", nullptr}}, "ValueError", "kernel-metadata.json needs an \"id\" (owner/slug) or an \"id_no\""},
      {"short slug", {{"id", "alice/abc"}}, "ValueError", "Kernel slug must be at least five characters"},
      {"versioned id", {{"id", "alice/my-notebook/2"}}, "ValueError",
       "The \"id\" in kernel-metadata.json must not name a version"},
      {"language", {{"language", "julia"}}, "ValueError", "language must be 'python', 'r' or 'rmarkdown', not 'julia'"},
      {"kernel type", {{"kernel_type", "Notebook"}}, "ValueError",
       "kernel_type must be 'script' or 'notebook', not 'Notebook'"},
      {"boolean", {{"is_private", "yes"}}, "ValueError", "\"is_private\" in kernel-metadata.json must be true or false"},
      {"code file outside", {{"code_file", "../nb.ipynb"}}, "ValueError",
       "code_file '../nb.ipynb' must name a file inside {dir}"},
      {"code file absolute", {{"code_file", "/etc/hostname"}}, "ValueError",
       "code_file '/etc/hostname' must name a file inside {dir}"},
      {"code file missing", {{"code_file", "other.ipynb"}}, "OSError", "Source file not found: {dir}/other.ipynb"},
  };
  for (const auto& r : rows) {
    TempDir dir;
    Json meta = metadata();
    meta.update(r.change);
    dir.write("kernel-metadata.json", meta.dump());
    dir.write("nb.ipynb", NOTEBOOK);
    std::string want = r.want;
    if (auto at = want.find("{dir}"); at != std::string::npos) want.replace(at, 5, dir.path().string());
    try {
      request_for(dir);
      ADD_FAILURE() << r.name;
    } catch (const base::Error& e) {
      EXPECT_EQ(e.kind(), r.kind) << r.name;
      EXPECT_EQ(e.what(), want) << r.name;
    }
  }
}

// The on/off members are read as Kaggle's client reads them: a boolean, or the text true/false
// in any case (its own `kernels init` writes them as text); anything else, null among them, is
// refused naming the member. Only a missing member takes the default.
TEST(PushRequest, SwitchesAreReadAsKagglesClientReadsThem) {
  struct Row {
    Json value;
    std::optional<bool> on;  ///< nothing: refused
  } rows[] = {{true, true},       {false, false},    {"true", true},   {"false", false}, {"TRUE", true},
              {"False", false},   {"fAlSe", false},  {"yes", {}},      {"0", {}},        {"", {}},
              {" true", {}},      {"false ", {}},    {0, {}},          {1, {}},          {0.0, {}},
              {nullptr, {}},      {Json::array(), {}}, {Json::object(), {}}, {Json::array({0}), {}}};
  using Switch = bool kaggle::KernelPushRequest::*;
  const std::pair<const char*, Switch> switches[] = {{"is_private", &kaggle::KernelPushRequest::is_private},
                                                     {"enable_gpu", &kaggle::KernelPushRequest::enable_gpu},
                                                     {"enable_tpu", &kaggle::KernelPushRequest::enable_tpu},
                                                     {"enable_internet", &kaggle::KernelPushRequest::enable_internet}};
  for (const auto& [key, field] : switches) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(key) + " = " + r.value.dump());
      TempDir dir;
      Json meta = metadata();
      meta[key] = r.value;
      dir.write("kernel-metadata.json", meta.dump());
      dir.write("nb.ipynb", NOTEBOOK);
      if (r.on) {
        EXPECT_EQ(request_for(dir).*field, *r.on);
        continue;
      }
      try {
        request_for(dir);
        ADD_FAILURE() << "not refused";
      } catch (const base::ValueError& e) {
        EXPECT_EQ(e.what(), "\"" + std::string(key) + "\" in kernel-metadata.json must be true or false");
      }
    }
  }
  TempDir dir;
  Json meta = metadata();
  meta.erase("enable_gpu");
  dir.write("kernel-metadata.json", meta.dump());
  dir.write("nb.ipynb", NOTEBOOK);
  const auto req = request_for(dir);
  EXPECT_FALSE(req.enable_gpu);
  EXPECT_FALSE(req.enable_tpu);
  EXPECT_TRUE(req.enable_internet);
}

// The code file is the user's: a broken notebook is named with where it breaks, and a FIFO or
// an oversized file is refused unread (a FIFO once held the push until a signal).
TEST(PushRequest, TheCodeFileIsReadAsTheUsersFile) {
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::string kind;
    std::string message;  // up to the file's path
  } rows[] = {
      {"a broken notebook", [](const TempDir& d) { d.write("nb.ipynb", "{\"cells\": [}"); }, "JSONDecodeError",
       "Expecting value: line 1 column 12 (char 11) in "},
      {"a notebook that is not UTF-8", [](const TempDir& d) { d.write("nb.ipynb", "{\"cells\": [\"\xFF\"]}"); },
       "UnicodeDecodeError", "'utf-8' codec can't decode byte 0xff in position 12 in "},
      {"a FIFO", [](const TempDir& d) { ::mkfifo((d / "nb.ipynb").c_str(), 0600); }, "OSError", "Cannot read "},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    dir.write("kernel-metadata.json", metadata().dump());
    r.make(dir);
    try {
      request_for(dir);
      ADD_FAILURE();
    } catch (const std::exception& e) {
      EXPECT_EQ(base::kind_of(e), r.kind);
      EXPECT_EQ(std::string(e.what()).find(r.message + (dir / "nb.ipynb").string()), 0u) << e.what();
    }
  }
}

// Numbers go as the user's file had them and what Python's json reads goes as it would write it;
// the cells are changed as Python would change them, keys keeping their order.
TEST(PushRequest, NotebookKeepsEveryNumberAndWhatPythonReads) {
  struct Row {
    const char* notebook;
    const char* pushed;
  } rows[] = {
      {R"({"metadata": {"big": 123456789012345678901234567890, "f": [1.10, 1e5, -0, NaN, -Infinity, 1e400]},
           "cells": [{"outputs": [{"data": {"text/plain": "1"}, "execution_count": 123456789012345678901}],
                      "source": ["x = '\ud83d", "\ude80'\n", 7, "\udc00 caf\u00e9"], "cell_type": "code",
                      "metadata": {"n": 98765432109876543210}},
                     {"cell_type": "markdown", "source": "# \u00e9", "outputs": [1e400]},
                     {"cell_type": "code", "source": []}, 5]})",
       R"({"metadata": {"big": 123456789012345678901234567890, "f": [1.1, 100000.0, 0, NaN, -Infinity, Infinity]}, )"
       R"("cells": [{"outputs": [], "source": "x = '\ud83d\ude80'\n\udc00 caf\u00e9", "cell_type": "code", )"
       R"("metadata": {"n": 98765432109876543210}}, {"cell_type": "markdown", "source": "# \u00e9", "outputs": [Infinity]}, )"
       R"({"cell_type": "code", "source": "", "outputs": []}, 5]})"},
      {"[1, 2]", "[1, 2]"},
      {R"({"cells": {}, "x": 1})", R"({"cells": {}, "x": 1})"},
      {R"({"cells": [{}], "a": "b", "a": "c"})", R"({"cells": [{}], "a": "c"})"},  // the document way
  };
  for (const auto& r : rows) {
    TempDir dir;
    dir.write("kernel-metadata.json", metadata().dump());
    dir.write("nb.ipynb", r.notebook);
    EXPECT_EQ(request_for(dir).text, r.pushed) << r.notebook;
  }
}

}  // namespace

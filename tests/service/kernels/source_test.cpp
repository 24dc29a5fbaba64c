/*
 * Checks what is read back from a kernel: the number of its output files, its source, the code
 * file chosen from a folder and the progress record of a run. Tests on the fixture go through its
 * fake Kaggle, with added kernels or scripted replies, while the others call the detail helpers on
 * a temporary folder. Counting and the progress peek answer failure with an empty optional, but
 * pulling the source and reading the record directly throw.
 */
#include "service/kernels/source.h"

#include "base/json.h"
#include "base/project_files.h"
#include "support/failure.h"
#include "service/service_fixture.h"

namespace service_test {
namespace {

namespace fs = std::filesystem;
using base::Json;
using testing_support::FakeOutputFile;
using testing_support::TempDir;

std::vector<FakeOutputFile> files(int n) {
  std::vector<FakeOutputFile> out;
  for (int i = 0; i < n; ++i) out.push_back({.name = "f" + std::to_string(i), .bytes = "x"});
  return out;
}

// Builds one raw reply of the file list. The names may repeat because only the number of entries
// is counted, and an empty token marks the last page.
Json page(int n, const std::string& token) {
  Json list = Json::array();
  for (int i = 0; i < n; ++i) list.push_back({{"name", "f"}, {"size", 1}});
  return {{"files", list}, {"nextPageToken", token}};
}

TEST_F(ServiceTest, CountPagesThroughTheFileList) {
  // At 200 files a page, 450 files take three requests: 200, 200 and 50.
  kaggle.add_kernel({.ref = REF, .outputs = files(450)});
  EXPECT_EQ(service::kernels::count_output_files(REF), 450u);
  auto sent = kaggle.requests("ListKernelFiles");
  ASSERT_EQ(sent.size(), 3u);
  // The first request must leave the token out altogether; later ones send back the token of the
  // page before.
  EXPECT_FALSE(sent[0].json().contains("pageToken"));
  for (const auto& r : sent) EXPECT_EQ(r.json()["pageSize"], 200);
  EXPECT_EQ(sent[1].json()["pageToken"], "p200");
  kaggle.add_kernel({.ref = "tester/empty"});
  EXPECT_EQ(service::kernels::count_output_files("tester/empty"), 0u);  // nothing to count is a count
}

TEST_F(ServiceTest, CountGivesNothingWhenItCannotCount) {
  // The first page counts 200 and promises more, so when the next request fails the total is
  // unknown and 200 would be wrong.
  kaggle.script("ListKernelFiles", Reply::json(page(200, "next")));
  kaggle.script("ListKernelFiles", Reply::error(500, "Internal error"));
  EXPECT_EQ(service::kernels::count_output_files(REF), std::nullopt);  // not the first page's number
  // A token Kaggle repeats would page forever.
  kaggle.script("ListKernelFiles", Reply::json(page(3, "same")), 2);
  // Both replies carry the token "same", so the repeat shows on the second page and the 3 or 6
  // files seen so far are not reported.
  EXPECT_EQ(service::kernels::count_output_files(REF), std::nullopt);
  kaggle.script("ListKernelFiles", Reply::json(page(3, "")));
  EXPECT_EQ(service::kernels::count_output_files(REF), 3u);
}

TEST_F(ServiceTest, PullingTheSourceOfEachKind) {
  struct Row {
    const char* ref;
    const char* type;
    const char* language;
    const char* file;  // relative to dest; "" for dest itself
  } rows[] = {
      {"tester/nb-kernel", "notebook", "python", "nb-kernel.ipynb"},
      {"tester/py-kernel", "script", "python", "py-kernel.py"},
      {"tester/r-kernel", "script", "r", ""},
  };
  for (const auto& r : rows) {
    kaggle.add_kernel({.ref = r.ref, .language = r.language, .kernel_type = r.type, .source = "SOURCE"});
    TempDir out;
    // The test does not create this folder; the pull has to do so before it writes the metadata
    // and source.
    fs::path dest = out / "_notebook";
    auto got = service::kernels::pull_notebook(r.ref, dest);
    // An R script is neither a notebook nor a Python file, so the folder itself is returned. The
    // empty name needs its own case because joining "" to a path adds a trailing separator, and
    // the result would not equal dest.
    EXPECT_EQ(got, std::string(r.file).empty() ? dest : dest / r.file) << r.ref;
    EXPECT_TRUE(fs::exists(dest / "kernel-metadata.json")) << r.ref;
    auto sent = kaggle.requests("GetKernel").back().json();
    // Cuts off the 7 characters of "tester/", as the slug is sent without its owner.
    EXPECT_EQ(sent["kernelSlug"], std::string(r.ref).substr(7));
  }
  EXPECT_THROW(service::kernels::pull_notebook("tester/no-such-kernel", dir / "x"), std::exception);
}

// A notebook beats a script, but only the top level counts, so top.py wins over sub/deep.ipynb.
// Ties go to the first path in byte order, where "B" comes before "a". The suffix must match
// exactly, which rules out x.ipynb.bak and x.pyc.
TEST(ChooseCodeFile, NotebooksFirstThenScriptsByPathOrder) {
  struct Row {
    std::vector<std::string> files;
    const char* chosen;  // "" for the folder itself
  } rows[] = {
      {{"b.ipynb", "a.ipynb", "main.py"}, "a.ipynb"},
      {{"z.py", "kernel-metadata.json"}, "z.py"},
      {{"notes.txt"}, ""},
      {{"sub/deep.ipynb", "top.py"}, "top.py"},
      {{"B.ipynb", "a.ipynb"}, "B.ipynb"},
      {{"x.ipynb.bak", "x.pyc"}, ""},
  };
  for (const auto& r : rows) {
    TempDir d;
    for (const auto& f : r.files) d.write(f, "{}");
    fs::path want = std::string(r.chosen).empty() ? d.path() : d / r.chosen;
    EXPECT_EQ(service::kernels::detail::choose_code_file(d.path()), want) << r.chosen;
  }
}

// An empty list and no value mean different things: a readable map with no cells gives an empty
// list, while a missing, broken or non-map record gives nothing.
TEST_F(ServiceTest, ProgressPeek) {
  struct Row {
    const char* name;
    std::optional<std::string> progress;
    std::optional<std::vector<project::notebook::CellReportRow>> cells;
  } rows[] = {
      {"no record", std::nullopt, std::nullopt},
      {"cells", R"({"cells": [{"cell": 1, "status": "done"}]})", {{{1, "1", "done", ""}}}},
      {"empty cells", R"({"cells": []})", std::vector<project::notebook::CellReportRow>{}},
      {"no cells entry", R"({"started": 1})", std::vector<project::notebook::CellReportRow>{}},
      {"broken", R"({"cells": [)", std::nullopt},
      {"not a map", R"([1, 2])", std::nullopt},
  };
  for (const auto& r : rows) {
    FakeKernel k{.ref = REF};
    if (r.progress) k.outputs.push_back({.name = "_tovrin_progress.json", .bytes = *r.progress});
    // The same ref is added again in each round, so the peek must see the outputs of the latest
    // one.
    kaggle.add_kernel(k);
    TempDir temp;
    EXPECT_EQ(service::kernels::try_poll_progress(REF, temp.path()), r.cells) << r.name;
  }
  EXPECT_EQ(service::kernels::try_poll_progress("tester/no-such-kernel", dir.path()), std::nullopt);
}

// The record comes from the run: one longer than any project document is refused unread, naming
// it, and the peek gives nothing.
TEST(ReadProgress, ARecordOverTheCapIsRefusedUnread) {
  TempDir out;
  const fs::path record = out.write("_tovrin_progress.json", "");
  // Growing the file fills it with zero bytes, one past the limit. Those are not valid JSON, so
  // parsing them would fail with a different message from the one expected below.
  fs::resize_file(record, base::PROJECT_DOCUMENT_MAX_BYTES + 1);  // sparse
  EXPECT_EQ(testing_support::failure_text([&] { service::kernels::detail::read_progress(out.path()); }),
            "OSError: Cannot read " + record.string() + ": longer than " +
                std::to_string(base::PROJECT_DOCUMENT_MAX_BYTES) + " bytes");
}

}  // namespace
}  // namespace service_test

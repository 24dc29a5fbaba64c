/*
 * Checks how ListKernels answers from a fake Kaggle become kernel rows, for whole listings and for
 * the lookup of a single kernel. The tests either add kernels to the fixture's fake or script raw
 * replies, call the service, then compare the rows and, in some cases, the recorded request
 * bodies. Requests pile up within a test, so order matters when one is picked by index or as the
 * last. A listing passes failures on to its caller, while the single lookup turns them into an
 * empty optional.
 */
#include "service/kernels/list.h"

#include "base/error.h"
#include "kaggle/errors.h"
#include "service/service_fixture.h"

namespace service_test {
namespace {

using base::Json;

TEST_F(ServiceTest, ListingGivesRowsInKagglesOrder) {
  kaggle.add_kernel({.ref = "tester/b-script", .title = "B", .kernel_type = "script", .version = 3});
  // The empty run time must come back as an absent value, not as "". The fields left out here show
  // up in the expected row as python, notebook and version 1.
  kaggle.add_kernel({.ref = "tester/a-notebook", .title = "A", .last_run_time = ""});
  // Another owner's public kernel: the default listing must leave it out, and the wider search
  // below must find it.
  kaggle.add_kernel({.ref = "other/public", .title = "P", .is_private = false});
  auto rows = service::kernels::list_kernels();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (service::kernels::KernelRow{"tester/a-notebook", "A", "python", "notebook", std::nullopt, 1}));
  EXPECT_EQ(rows[1], (service::kernels::KernelRow{"tester/b-script", "B", "python", "script", "2024-05-01T10:00:00.000Z", 3}));
  // The version stays out of the JSON, while an absent run time keeps its key with a null.
  EXPECT_EQ(service::kernels::to_json(rows[0]), (Json{{"ref", "tester/a-notebook"},
                                         {"title", "A"},
                                         {"language", "python"},
                                         {"type", "notebook"},
                                         {"last_run", nullptr}}));
  auto body = kaggle.requests("ListKernels").back().json();
  EXPECT_EQ(body["group"], "PROFILE");
  EXPECT_EQ(body["pageSize"], 20);

  // Turning off mine switches the group from PROFILE to EVERYONE; the search text and page size go
  // into the request as given.
  auto found = service::kernels::list_kernels({.mine = false, .search = "public", .page_size = 5});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].ref, "other/public");
  body = kaggle.requests("ListKernels").back().json();
  EXPECT_EQ(body["group"], "EVERYONE");
  EXPECT_EQ(body["search"], "public");
  EXPECT_EQ(body["pageSize"], 5);
}

TEST_F(ServiceTest, BothAnswerGenerationsGiveTheSameRow) {
  // The same kernel is spelled with camel case keys here and snake case keys below, and both
  // spellings must be read.
  Json older = {{"ref", "o/k"}, {"title", "T"}, {"language", "r"}, {"kernelType", "script"}, {"lastRunTime", "2024-01-02T03:04:05Z"}};
  Json newer = {{"ref", "o/k"}, {"title", "T"}, {"language", "r"}, {"kernel_type", "script"}, {"last_run_time", "2024-01-02T03:04:05Z"}};
  // An empty language and missing keys for type and run time all end up as absent values.
  Json empty = {{"ref", "o/e"}, {"title", "E"}, {"language", ""}};
  kaggle.script("ListKernels", Reply::json({{"kernels", {older, newer, empty}}}));
  auto rows = service::kernels::list_kernels();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(rows[0], (service::kernels::KernelRow{"o/k", "T", "r", "script", "2024-01-02T03:04:05Z"}));
  EXPECT_EQ(rows[2], (service::kernels::KernelRow{"o/e", "E", std::nullopt, std::nullopt, std::nullopt}));

  // An empty list is a valid answer and gives no rows, not an error.
  kaggle.script("ListKernels", Reply::json({{"kernels", Json::array()}}));
  EXPECT_TRUE(service::kernels::list_kernels().empty());
}

TEST_F(ServiceTest, ListingFailuresReachTheCaller) {
  // One row without a ref fails the whole listing; it is not dropped quietly.
  kaggle.script("ListKernels", Reply::json({{"kernels", {{{"title", "no ref"}}}}}));
  EXPECT_THROW(service::kernels::list_kernels(), base::ValueError);
  kaggle.script("ListKernels", Reply::error(500, "Internal error"));
  EXPECT_THROW(service::kernels::list_kernels(), kaggle::HttpError);
}

TEST_F(ServiceTest, KernelRowSearchesOwnKernelsThenEveryones) {
  kaggle.add_kernel({.ref = REF, .machine_shape = "NvidiaTeslaT4"});
  kaggle.add_kernel({.ref = "other/my-notebook", .is_private = false});
  EXPECT_EQ(service::kernels::kernel_row(REF), (service::kernels::DetailRow{"NvidiaTeslaT4", "2024-05-01T10:00:00.000Z"}));
  // A match among the user's own kernels ends the lookup, so the second pass is never sent.
  ASSERT_EQ(kaggle.count("ListKernels"), 1u);
  auto body = kaggle.requests("ListKernels")[0].json();
  EXPECT_EQ(body["search"], "my-notebook");
  EXPECT_EQ(body["pageSize"], 50);
  EXPECT_EQ(body["group"], "PROFILE");

  // The search carries only the part after the slash, which both kernels share, so the full ref
  // has to decide. Taking the own kernel here would give NvidiaTeslaT4 instead of no shape. The
  // miss costs two requests, which with the earlier one makes three, and index 2 is the pass over
  // everyone's kernels.
  EXPECT_EQ(service::kernels::kernel_row("other/my-notebook"), (service::kernels::DetailRow{std::nullopt, "2024-05-01T10:00:00.000Z"}));
  EXPECT_EQ(kaggle.count("ListKernels"), 3u);
  EXPECT_EQ(kaggle.requests("ListKernels")[2].json()["group"], "EVERYONE");
  EXPECT_EQ(service::kernels::to_json(service::kernels::DetailRow{std::nullopt, "x"}), (Json{{"machine_shape", nullptr}, {"last_run", "x"}}));
}

TEST_F(ServiceTest, KernelRowIsBestEffort) {
  kaggle.script("ListKernels", Reply::json({{"kernels",
                                             {{{"ref", REF}, {"title", "first"}, {"machineShape", "A"}},
                                              {{"ref", REF}, {"title", "second"}, {"machineShape", "B"}}}}}));
  EXPECT_EQ(service::kernels::kernel_row(REF)->machine_shape, "A");  // the first match counts
  kaggle.script("ListKernels", Reply::error(500, "Internal error"));
  EXPECT_EQ(service::kernels::kernel_row(REF), std::nullopt);
  // Scripted twice so that a null list is there for both passes.
  kaggle.script("ListKernels", Reply::json({{"kernels", nullptr}}), 2);
  EXPECT_EQ(service::kernels::kernel_row(REF), std::nullopt);
  EXPECT_EQ(service::kernels::kernel_row("tester/nowhere"), std::nullopt);  // neither pass lists it
}

}  // namespace
}  // namespace service_test

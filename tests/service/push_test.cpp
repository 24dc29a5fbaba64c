#include "service/push.h"

#include <filesystem>

#include "base/error.h"
#include "base/exit.h"
#include "kaggle/errors.h"
#include "service_fixture.h"

namespace service_test {
namespace {

using base::Json;

class PushTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    dir.write("kernel-metadata.json", Json{{"id", REF},
                                           {"title", "My notebook"},
                                           {"code_file", "run.py"},
                                           {"language", "python"},
                                           {"kernel_type", "script"}}
                                          .dump());
    dir.write("run.py", "print('hi')\n");
  }

  /// The message a push ends the command with, or "" when it returned.
  std::string rejection() {
    try {
      service::push_kernel(dir.path());
    } catch (const base::ProcessExit& e) {
      EXPECT_EQ(e.status(), 1);
      return e.message().value_or("");
    }
    return "";
  }
};

TEST_F(PushTest, AnAcceptedPushReturnsWhatWasPushed) {
  auto record = service::push_kernel(dir.path());
  EXPECT_EQ(record, (service::PushRecord{REF, dir.path().string(), 1, "https://www.kaggle.com/code/" + std::string(REF)}));
  EXPECT_EQ(kaggle.kernel(REF)->source, "print('hi')\n");
  EXPECT_EQ(service::to_json(record), (Json{{"ref", REF},
                                        {"folder", dir.path().string()},
                                        {"version", 1},
                                        {"url", "https://www.kaggle.com/code/" + std::string(REF)}}));
}

TEST_F(PushTest, TheRecordCarriesTheReferenceKaggleAnsweredWith) {
  kaggle.script("SaveKernel", Reply::json({{"ref", "tester/my-notebook-1"}, {"versionNumber", 4}, {"error", ""}}));
  auto record = service::push_kernel(dir.path());
  EXPECT_EQ(record.ref, "tester/my-notebook-1");
  EXPECT_EQ(record.version, 4);
  EXPECT_EQ(record.url, std::nullopt);
}

TEST_F(PushTest, RefusedSourcesRejectThePushInEitherSpelling) {
  const std::string expected =
      "❌  Kaggle rejected the push.\n"
      "    invalid dataset: owner/data\n"
      "    Nothing was started; fix the above and push again.";
  kaggle.script("SaveKernel", Reply::json({{"ref", REF}, {"error", ""}, {"invalidDatasetSources", {"owner/data"}}}));
  EXPECT_EQ(rejection(), expected);
  kaggle.script("SaveKernel", Reply::json({{"ref", REF}, {"invalid_dataset_sources", {"owner/data"}}}));
  EXPECT_EQ(rejection(), expected);
  // A refusal is never repeated.
  EXPECT_EQ(kaggle.count("SaveKernel"), 2u);
}

TEST_F(PushTest, RejectionMessages) {
  struct Row {
    const char* name;
    Json answer;
    std::optional<std::string> message;
  } rows[] = {
      {"accepted", {{"error", ""}, {"invalidTags", Json::array()}}, std::nullopt},
      {"nothing at all", nullptr, std::nullopt},
      {"error text and two tags",
       {{"error", "  Slug is taken\n"}, {"invalid_tags", {"x y", "z"}}},
       "❌  Kaggle rejected the push.\n    Slug is taken\n    invalid tag: x y\n    invalid tag: z\n"
       "    Nothing was started; fix the above and push again."},
      {"blank error alone",
       {{"error", "   "}},
       "❌  Kaggle rejected the push.\n    \n    Nothing was started; fix the above and push again."},
      {"lists in the table's order, numbers as text",
       {{"invalidTags", {"t"}},
        {"invalidModelSources", {"m/f/v/1"}},
        {"invalidCompetitionSources", {7}},
        {"invalidKernelSources", {"o/k"}},
        {"invalidDatasetSources", {"o/d"}}},
       "❌  Kaggle rejected the push.\n    invalid dataset: o/d\n    invalid notebook: o/k\n"
       "    invalid competition: 7\n    invalid model: m/f/v/1\n    invalid tag: t\n"
       "    Nothing was started; fix the above and push again."},
  };
  for (const auto& r : rows) EXPECT_EQ(service::detail::push_rejection(r.answer), r.message) << r.name;
}

TEST_F(PushTest, RecordFallsBackToTheMetadataId) {
  const auto folder = dir.path();
  struct Row {
    const char* name;
    Json answer;
    service::PushRecord record;
  } rows[] = {
      {"no answer", nullptr, {"o/id", folder.string(), std::nullopt, std::nullopt}},
      {"empty ref", {{"ref", ""}, {"url", "u"}}, {"o/id", folder.string(), std::nullopt, "u"}},
      {"older version field", {{"ref", "o/r"}, {"versionNumber", 3}}, {"o/r", folder.string(), 3, std::nullopt}},
      {"newer version field", {{"version_number", 2}, {"versionNumber", 3}}, {"o/id", folder.string(), 2, std::nullopt}},
  };
  for (const auto& r : rows) EXPECT_EQ(service::detail::push_record(r.answer, folder, "o/id"), r.record) << r.name;
}

TEST_F(PushTest, MetadataIsReadBeforeAnythingIsSent) {
  std::filesystem::remove(dir / "kernel-metadata.json");
  EXPECT_THROW(service::push_kernel(dir.path()), base::OsError);
  EXPECT_EQ(kaggle.count("SaveKernel"), 0u);
}

TEST_F(PushTest, AnAcceptedPushNeverFailsOnTheLocalFileAfterwards) {
  // The metadata disappears while Kaggle is answering: the run has started, the push succeeded.
  kaggle.script("SaveKernel", Reply::json({{"ref", ""}, {"versionNumber", 9}, {"error", ""}}));
  kaggle.during("SaveKernel",
                [&](const testing_support::RecordedRequest&) { std::filesystem::remove(dir / "kernel-metadata.json"); });
  auto record = service::push_kernel(dir.path());
  EXPECT_EQ(record.ref, REF);
  EXPECT_EQ(record.version, 9);
}

TEST_F(PushTest, ClientFailuresReachTheCaller) {
  kaggle.script("SaveKernel", Reply::error(400, "Bad request"));
  EXPECT_THROW(service::push_kernel(dir.path()), kaggle::HttpError);
  dir.write("kernel-metadata.json", Json{{"id", "someone-else/kernel"}, {"code_file", "run.py"}, {"kernel_type", "script"},
                                         {"language", "python"}}
                                        .dump());
  EXPECT_THROW(service::push_kernel(dir.path()), kaggle::HttpError);  // 403 from Kaggle
}

}  // namespace
}  // namespace service_test

// The dataset_sources list of a project's kernel-metadata.json.
#include "service/dataset_sources.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using Refs = std::vector<std::string>;

constexpr const char* META = "kernel-metadata.json";

TEST(DatasetSources, ListingAFolderWithoutTheFileOrKeyIsEmpty) {
  TempDir dir;
  EXPECT_EQ(service::list_kernel_datasets(dir.path()), Refs{});
  dir.write(META, R"({"id": "me/k"})");
  EXPECT_EQ(service::list_kernel_datasets(dir.path()), Refs{});
}

TEST(DatasetSources, AddKeepsExactTextsOnceAndRewritesEveryTime) {
  TempDir dir;
  dir.write(META, "{\"id\":\"me/k\",\"title\":\"K\"}\n");
  service::add_dataset_to_kernel(dir.path(), "owner/slug");
  // A missing key is created as the last key.
  EXPECT_EQ(dir.read(META), "{\n  \"id\": \"me/k\",\n  \"title\": \"K\",\n  \"dataset_sources\": [\n    \"owner/slug\"\n  ]\n}");
  dir.write(META, R"({"id": "me/k", "title": "K", "dataset_sources": ["owner/slug"]})");
  service::add_dataset_to_kernel(dir.path(), "owner/slug");
  EXPECT_EQ(dir.read(META), "{\n  \"id\": \"me/k\",\n  \"title\": \"K\",\n  \"dataset_sources\": [\n    \"owner/slug\"\n  ]\n}")
      << "rewritten although nothing changed";
  service::add_dataset_to_kernel(dir.path(), "owner/slug/versions/2");
  service::add_dataset_to_kernel(dir.path(), "Owner/slug");
  EXPECT_EQ(service::list_kernel_datasets(dir.path()), (Refs{"owner/slug", "owner/slug/versions/2", "Owner/slug"}));
}

TEST(DatasetSources, RemoveTakesTheFirstCopyOrLeavesTheFileAlone) {
  TempDir dir;
  const std::string original = R"({"dataset_sources": ["a/one", "b/two", "a/one"]})";
  dir.write(META, original);
  EXPECT_FALSE(service::remove_dataset_from_kernel(dir.path(), "c/three"));
  EXPECT_FALSE(service::remove_dataset_from_kernel(dir.path(), "A/one"));
  EXPECT_EQ(dir.read(META), original);
  EXPECT_TRUE(service::remove_dataset_from_kernel(dir.path(), "a/one"));
  EXPECT_EQ(service::list_kernel_datasets(dir.path()), (Refs{"b/two", "a/one"}));
}

TEST(DatasetSources, FailuresWriteNothing) {
  TempDir dir;
  try {
    service::add_dataset_to_kernel(dir.path(), "a/b");
    FAIL();
  } catch (const base::OsError& e) {
    EXPECT_EQ(std::string(e.what()), "kernel-metadata.json not found in " + dir.path().string());
  }
  EXPECT_THROW(service::remove_dataset_from_kernel(dir.path(), "a/b"), base::OsError);

  dir.write(META, "{not json");
  EXPECT_THROW(service::list_kernel_datasets(dir.path()), base::JsonDecodeError);
  EXPECT_THROW(service::add_dataset_to_kernel(dir.path(), "a/b"), base::JsonDecodeError);
  EXPECT_EQ(dir.read(META), "{not json");

  // A value of another shape is refused by name rather than printed letter by letter.
  const std::string odd = R"({"dataset_sources": "a/b"})";
  dir.write(META, odd);
  EXPECT_THROW(service::list_kernel_datasets(dir.path()), base::TypeError);
  EXPECT_THROW(service::add_dataset_to_kernel(dir.path(), "c/d"), base::TypeError);
  EXPECT_EQ(dir.read(META), odd);
}

}  // namespace

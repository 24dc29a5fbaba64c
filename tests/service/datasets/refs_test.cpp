// Dataset references, the mount folder, and what Kaggle says about a dataset.
#include "service/datasets/refs.h"

#include "base/error.h"
#include "fixture.h"
#include "kaggle/errors.h"
#include "service/failures.h"

namespace dataset_test {
namespace {

using service::datasets::DatasetRef;

TEST(SplitDatasetRef, AcceptedForms) {
  struct Case {
    const char* text;
    DatasetRef want;
  };
  const Case cases[] = {
      {"owner/slug", {"owner", "slug", std::nullopt}},
      {" owner/slug \n", {"owner", "slug", std::nullopt}},
      {"owner/slug/3", {"owner", "slug", "3"}},
      {"owner/slug/versions/3", {"owner", "slug", "3"}},
      {"owner/my_data.set-2", {"owner", "my_data.set-2", std::nullopt}},
      {"0wner/Slug-/versions/1", {"0wner", "Slug-", "1"}},
      // A version is its number: every way of writing it is the one version.
      {"owner/slug/007", {"owner", "slug", "7"}},
      {"owner/slug/versions/010", {"owner", "slug", "10"}},
      {"owner/slug/versions/0000000000123456789", {"owner", "slug", "123456789"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::datasets::split_dataset_ref(c.text), c.want) << c.text;
  }
  EXPECT_EQ(service::datasets::split_dataset_ref(" Owner/Slug/versions/03 ")->text(), "Owner/Slug/versions/3");
  EXPECT_EQ(service::datasets::split_dataset_ref("owner/slug/3")->text(), "owner/slug/versions/3");
  EXPECT_EQ(service::datasets::split_dataset_ref("owner/slug")->text(), "owner/slug");
}

// What every dataset command refuses: no trailing or doubled "/", no URL, no version Kaggle's
// client would not send (more than 9 digits, digits of another script) or does not number
// (Kaggle's start at 1), no look-alike letters.
TEST(SplitDatasetRef, RefusedForms) {
  for (const char* text :
       {"owner/slug/versions", "owner/slug/", "owner/slug//", "/owner/slug", "owner//slug", "owner/slug//3",
        "owner/slug/versions/", "owner/slug/3/", "owner/slug/Versions/2", "owner/slug/v/2", "owner", "a/b/c/d/e",
        "-owner/slug", "own er/slug", "owner/../x", "owner/..", "./slug", "owner/.", "\u00f3wner/slug",
        "\u0430lice/slug", "owner\uff0fslug", "owner/slug/2x", "owner/slug/-3", "owner/slug/+3",
        "owner/slug/1234567890", "owner/slug/0", "owner/slug/versions/0", "owner/slug/versions/000", "owner/slug/versions/\u0663", "owner/slug/\uff13", "owner/slug/\u00b2", "",
        "/", "https://www.kaggle.com/datasets/owner/slug", "kaggle.com/datasets/owner/slug",
        "www.kaggle.com/owner/slug", "owner/slug?select=a.csv", "owner/slug#x"}) {
    EXPECT_EQ(service::datasets::split_dataset_ref(text), std::nullopt) << text;
  }
}

TEST(DatasetMountSlug, SlugOrLastPart) {
  EXPECT_EQ(service::datasets::dataset_mount_slug("owner/slug/versions/2"), "slug");
  EXPECT_EQ(service::datasets::dataset_mount_slug("a/b/c/d/e/"), "e");
  EXPECT_EQ(service::datasets::dataset_mount_slug("name"), "name");
  EXPECT_EQ(service::datasets::dataset_mount_slug(""), "");
  EXPECT_EQ(service::datasets::dataset_mount_slug("///"), "");
}

TEST(RequireDatasetRef, NamesTheBadText) {
  EXPECT_EQ(service::datasets::require_dataset_ref("o/s/versions/2").owner_slug(), "o/s");
  try {
    service::datasets::require_dataset_ref(" ../etc/x ");
    FAIL();
  } catch (const base::ValueError& e) {
    EXPECT_STREQ(e.what(), "Invalid dataset reference '../etc/x': expected owner/slug");
  }
}

TEST_F(DatasetTest, ExistsAsksAboutOwnerSlugOnly) {
  kaggle.add_dataset({.ref = "tester/weather-data"});
  EXPECT_TRUE(service::datasets::detail::dataset_exists(client(), "tester/weather-data/versions/3"));
  auto asked = kaggle.requests("GetDataset");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].json(), (base::Json{{"ownerSlug", "tester"}, {"datasetSlug", "weather-data"}}));
  EXPECT_FALSE(service::datasets::detail::dataset_exists(client(), "tester/nothing-here"));
}

TEST_F(DatasetTest, ExistsForAnyDatasetTheAccountCanSee) {
  // Kaggle answers the status request to the owner only; someone else's public dataset is
  // still there for this account.
  kaggle.add_dataset({.ref = "other/public-data", .is_private = false});
  kaggle.add_dataset({.ref = "other/private-data"});
  EXPECT_TRUE(service::datasets::detail::dataset_exists(client(), "other/public-data"));
  EXPECT_FALSE(service::datasets::detail::dataset_exists(client(), "other/private-data"));
  EXPECT_EQ(kaggle.count("GetDatasetStatus"), 0u);
  EXPECT_EQ(service::datasets::detail::dataset_processing_status(client(), "other/public-data"), std::nullopt);
}

TEST_F(DatasetTest, ExistsWithoutAReferenceNeverAsksNorSignsIn) {
  env.unset("KAGGLE_USERNAME");  // a sign-in would fail
  EXPECT_FALSE(service::datasets::dataset_exists("justaname"));
  EXPECT_FALSE(service::datasets::dataset_exists("a/b/c/d"));  // not a reference: never sent
  EXPECT_EQ(kaggle.requests().size(), 0u);
}

// Kaggle's status decides, never its words: 404 alone says the dataset is not there; a 401 is a
// refused sign-in; any other failure says nothing of it, and passes through.
TEST_F(DatasetTest, ExistsReadsFailures) {
  enum class Read { Missing, SignInRefused, PassesThrough };
  struct Case {
    const char* name;
    Reply reply;
    int requests;  ///< a cut connection is tried again by the client, a read being safe to repeat
    Read read;
  };
  const Case cases[] = {
      {"not found", Reply::error(404, "Not Found"), 1, Read::Missing},
      {"not found in other words", Reply::error(404, "Permission denied"), 1, Read::Missing},
      {"unauthenticated", Reply::error(401, "Unauthenticated"), 1, Read::SignInRefused},
      {"forbidden", Reply::error(403, "Forbidden"), 1, Read::PassesThrough},
      {"refused in other words", Reply::error(403, "Permission 'datasets.get' was denied"), 1, Read::PassesThrough},
      {"server error", Reply::error(500, "Internal error"), 1, Read::PassesThrough},
      {"server error naming a shard not found", Reply::error(500, "Internal error: index shard not found"), 1,
       Read::PassesThrough},
      {"server error quoting a refusal", Reply::error(500, "Backend said 403 Forbidden"), 1, Read::PassesThrough},
      {"too many requests", Reply::too_many_requests(0), 5, Read::PassesThrough},
      {"cut connection", Reply::dropped(), 3, Read::PassesThrough},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* request : {"GetDataset", "GetDatasetStatus"}) {
      kaggle.script(request, c.reply, c.requests);
      const auto ask = [&] {
        return request == std::string("GetDataset")
                   ? service::datasets::detail::dataset_exists(client(), "tester/some-data")
                   : service::datasets::detail::dataset_processing_status(client(), "tester/some-data").has_value();
      };
      switch (c.read) {
        case Read::Missing: EXPECT_FALSE(ask()) << request; break;
        case Read::SignInRefused: EXPECT_THROW(ask(), service::SignInRefused) << request; break;
        case Read::PassesThrough: EXPECT_THROW(ask(), std::exception) << request; break;
      }
      kaggle.verify();
    }
  }
}

// The check with Kaggle's spelling: the answer's ref when it names the one asked about in any
// case; the ref as given when Kaggle named another; nothing when missing; a failure to ask
// passes through.
TEST_F(DatasetTest, VisibleRefIsKagglesSpelling) {
  kaggle.add_dataset({.ref = "tester/iris-mini"});
  using service::datasets::detail::visible_dataset_ref;
  EXPECT_EQ(visible_dataset_ref(client(), " Tester/IRIS-mini/versions/2 "), "tester/iris-mini");
  EXPECT_EQ(visible_dataset_ref(client(), "tester/nothing-here"), std::nullopt);
  kaggle.script("GetDataset", Reply::json({{"ref", "someone/else"}}));
  EXPECT_EQ(visible_dataset_ref(client(), "Tester/Iris-Mini"), "Tester/Iris-Mini");
  kaggle.script("GetDataset", Reply::error(500, "Internal error"));
  EXPECT_THROW(visible_dataset_ref(client(), "Tester/Iris-Mini"), kaggle::HttpError);
}

// The spelling a download is saved under: Kaggle's, the version kept; a failure to ask is no
// answer, and passes through.
TEST_F(DatasetTest, SpelledByKaggleKeepsTheVersionAndPassesFailuresThrough) {
  kaggle.add_dataset({.ref = "tester/iris-mini"});
  using service::datasets::detail::spelled_by_kaggle;
  EXPECT_EQ(spelled_by_kaggle(client(), {"Tester", "IRIS-mini", "2"}), (DatasetRef{"tester", "iris-mini", "2"}));
  kaggle.script("GetDataset", Reply::json({{"ref", "someone/else"}}));
  EXPECT_EQ(spelled_by_kaggle(client(), {"Tester", "Iris-Mini", std::nullopt}).owner_slug(), "Tester/Iris-Mini");
  kaggle.script("GetDataset", Reply::error(500, "Internal error"));
  EXPECT_THROW(spelled_by_kaggle(client(), {"tester", "iris-mini", std::nullopt}), kaggle::HttpError);
  EXPECT_THROW(spelled_by_kaggle(client(), {"tester", "nothing-here", std::nullopt}), kaggle::HttpError);
}

TEST_F(DatasetTest, ProcessingStatusWords) {
  kaggle.add_dataset({.ref = "tester/weather-data", .status = "BLOBS_RECEIVED"});
  EXPECT_EQ(service::datasets::detail::dataset_processing_status(client(), "tester/weather-data/2"), "blobs_received");
  kaggle.script("GetDatasetStatus", Reply::json({{"status", "READY"}}));
  EXPECT_EQ(service::datasets::detail::dataset_processing_status(client(), "tester/weather-data"), "ready");
  EXPECT_EQ(service::datasets::detail::dataset_processing_status(client(), "tester/gone"), std::nullopt);
  kaggle.script("GetDatasetStatus", Reply::json({{"status", "missing"}}));  // Kaggle's word, not a 404
  EXPECT_EQ(service::datasets::detail::dataset_processing_status(client(), "tester/weather-data"), "missing");
}

TEST_F(DatasetTest, ProcessingStatusRaisesAFailureToAsk) {
  for (const char* words : {"Internal error", "Internal error: index shard not found"}) {
    kaggle.script("GetDatasetStatus", Reply::error(500, words));
    try {
      service::datasets::detail::dataset_processing_status(client(), "tester/weather-data");
      ADD_FAILURE() << words;
    } catch (const kaggle::HttpError& e) {
      EXPECT_EQ(e.what(), "500 Internal Server Error: " + std::string(words));
    }
  }
  EXPECT_THROW(service::datasets::dataset_processing_status("not a ref"), base::ValueError);
  EXPECT_EQ(kaggle.count("GetDatasetStatus"), 2u);
}

TEST(ClassifyDatasetState, FailedAndDeletedAreFinal) {
  using service::datasets::DatasetState;
  EXPECT_EQ(service::datasets::classify_dataset_state("ready"), DatasetState::Ready);
  EXPECT_EQ(service::datasets::classify_dataset_state(std::nullopt), DatasetState::Missing);
  EXPECT_EQ(service::datasets::classify_dataset_state("failed"), DatasetState::Failed);
  EXPECT_EQ(service::datasets::classify_dataset_state("deleted"), DatasetState::Failed);
  for (const char* word : {"not_yet_persisted", "blobs_received", "reprocessing", "unknown"}) {
    EXPECT_EQ(service::datasets::classify_dataset_state(word), DatasetState::Processing) << word;
  }
  for (const char* word : {"missing", "42", "archived", ""}) {
    EXPECT_EQ(service::datasets::classify_dataset_state(word), DatasetState::Unknown) << word;
  }
}

}  // namespace
}  // namespace dataset_test

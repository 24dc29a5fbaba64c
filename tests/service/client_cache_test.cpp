#include "service/client_cache.h"

#include <filesystem>

#include "base/exit.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "service_fixture.h"
#include "state/session.h"
#include "support/failure.h"

namespace service_test {
namespace {

const std::string REF = "tester/my-notebook";

TEST_F(ServiceTest, OneSignInWhileTheCredentialsStayTheSame) {
  auto first = service::get_client();
  auto second = service::get_client();
  EXPECT_EQ(first, second);
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 1u);  // the full path verified the key once
  EXPECT_EQ(state::session::get_username(), "tester");
  EXPECT_EQ(state::session::get_ttl(), 7);
}

TEST_F(ServiceTest, ChangedCredentialsSignInAgain) {
  std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"KAGGLE_KEY", [&] { env.set("KAGGLE_KEY", "another-key"); }},
      {"KAGGLE_USERNAME", [&] { env.set("KAGGLE_USERNAME", "someone"); }},
      {"KAGGLE_CONFIG_DIR", [&] { env.set("KAGGLE_CONFIG_DIR", (home / "kaggle").string()); }},
      {"kaggle.json created", [&] { home.write("kaggle/kaggle.json", R"({"username":"a","key":"b"})"); }},
      {"kaggle.json grown", [&] { home.write("kaggle/kaggle.json", R"({"username":"a","key":"bb"})"); }},
  };
  auto previous = service::get_client();
  for (const auto& [name, change] : changes) {
    change();
    auto next = service::get_client();
    EXPECT_NE(next, previous) << name;
    EXPECT_EQ(service::get_client(), next) << name;
    previous = next;
  }
  // Later sign-ins took the short path of the fresh session.json: nothing more was sent.
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 1u);
}

TEST_F(ServiceTest, FingerprintHoldsDigestsAndFileStatus) {
  auto none = service::detail::credentials_fingerprint();
  EXPECT_EQ(none.config_dir, "");
  EXPECT_EQ(none.key_digest, service::detail::hash_secret(std::string(FakeKaggle::DEFAULT_KEY)));
  EXPECT_EQ(none.path, (home / ".kaggle/kaggle.json").string());
  EXPECT_EQ(none.mtime_ns, std::nullopt);
  EXPECT_EQ(none.size, std::nullopt);
  home.write(".kaggle/kaggle.json", "{}");
  auto some = service::detail::credentials_fingerprint();
  EXPECT_EQ(some.size, 2);
  EXPECT_TRUE(some.mtime_ns);
  EXPECT_NE(some, none);
  EXPECT_EQ(service::detail::hash_secret(std::nullopt), "");
  EXPECT_EQ(service::detail::hash_secret(std::string()), "");
  EXPECT_EQ(service::detail::hash_secret(std::string("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(ServiceTest, ForcedSignInTakesTheFullPathAndReplacesTheClient) {
  state::session::save("someone", 30);
  auto cached = service::get_client();
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 0u);  // short path: nothing sent
  EXPECT_EQ(state::session::get_username(), "someone");                  // and the record is untouched
  auto forced = service::get_client(true);
  EXPECT_NE(forced, cached);
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 1u);
  EXPECT_EQ(state::session::get_username(), "tester");
  EXPECT_EQ(state::session::get_ttl(), 30);
  EXPECT_EQ(service::get_client(), forced);
  service::reset_api_cache();
  service::reset_api_cache();
  EXPECT_NE(service::get_client(), forced);
}

TEST_F(ServiceTest, RefusedLoginIsRepeatedOnceAfterAFreshSignIn) {
  kaggle.add_kernel({.ref = REF, .states = {"RUNNING"}});
  for (int status : {401, 403}) {
    service::reset_api_cache();
    int calls = 0;
    auto status_call = [&](kaggle::Client& c) {
      ++calls;
      return c.kernels_status(REF).status;
    };
    auto verifications = kaggle.count("GetAcceleratorQuotaStatistics");
    kaggle.script("GetKernelSessionStatus", Reply::error(status, "Permission denied"));
    EXPECT_EQ(service::with_client(status_call), "RUNNING");
    EXPECT_EQ(calls, 2);
    EXPECT_GT(kaggle.count("GetAcceleratorQuotaStatistics"), verifications);  // the fresh sign-in verified

    calls = 0;
    kaggle.script("GetKernelSessionStatus", Reply::error(status, "Permission denied"), 2);
    try {
      service::with_client(status_call);
      ADD_FAILURE() << status;
    } catch (const kaggle::HttpError& e) {
      EXPECT_EQ(e.status(), status);
    }
    EXPECT_EQ(calls, 2) << status;
  }
}

TEST_F(ServiceTest, OtherFailuresAreNeverRepeated) {
  auto client = service::get_client();
  struct Row {
    const char* name;
    std::function<void()> fail;
  } rows[] = {
      {"404 saying unauthorized", [] { throw kaggle::HttpError(404, "unauthorized"); }},
      {"500 saying Forbidden", [] { throw kaggle::HttpError(500, "Forbidden"); }},
      {"transport failure naming 401", [] { throw kaggle::NetworkError("reset after 401 bytes"); }},
      {"foreign failure saying Forbidden", [] { throw std::runtime_error("403 Forbidden"); }},
  };
  for (const auto& r : rows) {
    int calls = 0;
    std::string arrived = testing_support::failure_text([&] {
      service::with_client([&](kaggle::Client&) {
        ++calls;
        r.fail();
      });
    });
    EXPECT_EQ(arrived, testing_support::failure_text(r.fail)) << r.name;  // unchanged on its way out
    EXPECT_EQ(calls, 1) << r.name;
  }
  int calls = 0;
  EXPECT_THROW(service::with_client([&](kaggle::Client&) {
                 ++calls;
                 throw base::ProcessExit(3);
               }),
               base::ProcessExit);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(service::get_client(), client);  // the cache survived all of it
}

TEST_F(ServiceTest, ValidRecordButRefusedKeyEndsWithTheSignInMessage) {
  kaggle.add_kernel({.ref = REF});
  state::session::save("tester", 7);
  env.set("KAGGLE_KEY", "s3cr3t-but-wrong");
  auto message = exit_message([] { service::with_client([](kaggle::Client& c) { return c.kernels_status(REF); }); });
  EXPECT_EQ(message, "❌  Kaggle auth failed: 401 Unauthorized: Unauthenticated\n"
                     "    Credentials file: " + (home / ".kaggle/kaggle.json").string() + "\n"
                     "    Get a fresh token at: https://www.kaggle.com/settings → API → Create New Token\n"
                     "    Then run: tovrin auth --setup");
  EXPECT_FALSE(std::filesystem::exists(state::session::detail::session_file()));
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 1u);  // the repeat never ran: its sign-in failed
}

TEST_F(ServiceTest, MissingCredentialsEndWithTheSignInMessage) {
  state::session::save("tester", 7);
  env.unset("KAGGLE_USERNAME");
  env.unset("KAGGLE_KEY");
  auto message = exit_message([] { service::get_client(); });
  EXPECT_EQ(base::first_line(message), "❌  Kaggle auth failed: Could not find kaggle.json. Make sure it's located in " +
                                           (home / ".kaggle").string() +
                                           ". Or use the environment variables KAGGLE_USERNAME and KAGGLE_KEY.");
  EXPECT_FALSE(std::filesystem::exists(state::session::detail::session_file()));
  EXPECT_TRUE(kaggle.requests().empty());
}

TEST_F(ServiceTest, UnwritableSignInRecordFailsTheSignIn) {
  home.write("not-a-folder", "");
  env.set("TOVRIN_CONFIG_DIR", (home / "not-a-folder" / "config").string());
  auto first = base::first_line(exit_message([] { service::get_client(); }));
  EXPECT_EQ(first, "❌  Kaggle auth failed: Cannot create folder " + (home / "not-a-folder").string() + ": File exists");
}

TEST_F(ServiceTest, KaggleFailingToAnswerIsNotASignInFailure) {
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::error(500, "Internal error"));
  try {
    service::get_client();
    FAIL();
  } catch (const kaggle::HttpError& e) {
    EXPECT_EQ(e.status(), 500);
  }
  EXPECT_FALSE(std::filesystem::exists(state::session::detail::session_file()));
  auto client = service::get_client();  // nothing was cached: the next call signs in
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 2u);
}

TEST_F(ServiceTest, CredentialsChangedDuringASignInAreNoticedNextTime) {
  kaggle.during("GetAcceleratorQuotaStatistics",
                [&](const testing_support::RecordedRequest&) { env.set("KAGGLE_KEY", "changed-while-signing-in"); });
  auto during = service::get_client();
  // The client read the earlier key; it is cached under the fingerprint taken before the
  // sign-in, so the new key does not find it.
  EXPECT_NE(service::get_client(), during);
}

TEST_F(ServiceTest, RefusedLoginIsKnownByStatusAlone) {
  struct Row {
    std::exception_ptr failure;
    bool want;
  } rows[] = {
      {std::make_exception_ptr(kaggle::HttpError(401, "")), true},
      {std::make_exception_ptr(kaggle::HttpError(403, "Permission 'kernels.get' was denied")), true},
      {std::make_exception_ptr(kaggle::HttpError(404, "unauthorized")), false},
      {std::make_exception_ptr(kaggle::HttpError(500, "Forbidden")), false},
      {std::make_exception_ptr(kaggle::NetworkError("401 Unauthorized")), false},
      {std::make_exception_ptr(std::runtime_error("Forbidden")), false},
  };
  for (const auto& r : rows) {
    try {
      std::rethrow_exception(r.failure);
    } catch (const std::exception& e) {
      EXPECT_EQ(service::detail::is_auth_error(e), r.want) << e.what();
    }
  }
}

TEST(LibraryMessage, ThreeLinesNamingTheLibrary) {
  auto message = service::detail::library_failure_message(kaggle::LibraryMissing("libcurl.so.4", "cannot open shared object file"));
  auto lines = base::text::split(message, "\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "❌  Could not import the Kaggle API class.");
  EXPECT_EQ(lines[1].rfind("    Install ", 0), 0u);
  EXPECT_NE(lines[1].find("libcurl.so.4 could not be loaded"), std::string::npos);
  EXPECT_EQ(lines[2].rfind("    ", 0), 0u);
}

}  // namespace
}  // namespace service_test

// Transport rules, seen through real calls against the fake Kaggle.
#include <cstdarg>
#include <thread>

#include "base/exit.h"
#include "base/signals.h"
#include "client_fixture.h"
#include "kaggle/curl_api.h"
#include "kaggle/errors.h"
#include "support/raw_server.h"

namespace kaggle_test {
namespace {

using base::Json;

// The ref is split at its slash into `userName` and `kernelSlug`. The body is compared as a whole,
// so a missing field, an extra one or one in another spelling fails the test.
TEST_F(ClientTest, SignedCallCarriesBasicAuthAndCamelCaseBody) {
  kaggle.add_kernel({.ref = "tester/my-notebook", .states = {"RUNNING"}});
  auto c = client();
  EXPECT_EQ(c.kernels_status("tester/my-notebook").status, "RUNNING");
  auto reqs = kaggle.requests("GetKernelSessionStatus");
  // This must stop the test on failure, because the lines below index `reqs[0]`, which does not
  // exist in an empty list.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].path, "/v1/kernels.KernelsApiService/GetKernelSessionStatus");
  EXPECT_EQ(reqs[0].basic_user(), "tester");
  EXPECT_EQ(reqs[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(reqs[0].json(), (Json{{"userName", "tester"}, {"kernelSlug", "my-notebook"}}));
}

// Every request to Kaggle's API host, the log stream included, carries the token as Bearer and
// nothing else; the storage host a download is sent on to gets no credentials at all.
TEST_F(ClientTest, AnAccessTokenGoesAsBearerToTheApiHostOnly) {
  const std::string token = "KGAT_0a1b2c3d4e5f60718293a4b5c6d7e8f9";
  kaggle.add_access_token("tester", token);
  kaggle.add_kernel({.ref = "tester/my-notebook", .states = {"RUNNING"}, .log_events = {event("x\n")}});
  kaggle.add_dataset({.ref = "tester/my-data", .zip = "zip"});
  env.set("KAGGLE_API_TOKEN", token);
  auto c = client();
  EXPECT_EQ(c.get_config_value("username"), std::nullopt);  // named by Kaggle only
  // For a token the user's name comes from the introspection answer, so this call has to precede
  // the bare slug below, which is completed with that name.
  c.verify();
  EXPECT_EQ(c.get_config_value("username"), "tester");
  EXPECT_EQ(kaggle.requests("IntrospectToken").at(0).json(), (Json{{"token", token}}));
  EXPECT_EQ(c.kernels_status("my-notebook").status, "RUNNING");  // a bare slug is the token user's
  EXPECT_EQ(c.kernels_logs_stream("tester/my-notebook")->next()->text, "x\n");
  c.dataset_download_files("tester/my-data", dir / "ds");
  c.quota_view();

  // The totals keep the loop from passing on requests that were never made. The introspection,
  // status, log stream, download and quota calls make five to the API; the download is then sent
  // on to storage once.
  std::size_t api = 0, storage = 0;
  for (const auto& r : kaggle.requests()) {
    // `rfind` with position 0 can match only at the start, so this is a prefix test. The one fake
    // server plays both hosts, and the path tells them apart.
    if (r.path.rfind("/storage/", 0) == 0) {
      ++storage;
      EXPECT_FALSE(r.has_authorization()) << r.target;
    } else {
      ++api;
      // Looking with `count` first turns a missing header into an empty string, so the failure
      // names the target instead of `at` throwing and ending the test.
      EXPECT_EQ(r.headers.count("authorization") ? r.headers.at("authorization") : "", "Bearer " + token) << r.target;
    }
  }
  EXPECT_EQ(api, 5u);
  EXPECT_EQ(storage, 1u);
}

// Kaggle's introspection decides a token; a pair whose key is a token is refused, as Kaggle does.
TEST_F(ClientTest, ATokenKaggleDoesNotTakeIsARefusedLogin) {
  kaggle.add_access_token("tester", "KGAT_known");
  // A row without `introspection` gets the fake's own answer. The message and the status may
  // differ: an introspection refused with 404 or 400 keeps that number in its text but stands for
  // 401, a refused login, while a 500 stays 500 because it says nothing about the token.
  struct Row {
    const char* name;
    kaggle::http::Credentials credentials;
    std::optional<Reply> introspection;
    std::string want;
    std::optional<int> status;  ///< what the failure stands for
  } rows[] = {
      {"unknown token", {.token = "KGAT_unknown"}, std::nullopt, "HTTPError: The access token is not active", 401},
      {"active without a user", {.token = "KGAT_known"}, Reply::json({{"active", true}}),
       "HTTPError: The access token is not active", 401},
      {"refused to look", {.token = "KGAT_known"}, Reply::error(404, "Not found"), "HTTPError: 404 Not Found: Not found",
       401},
      {"bad request", {.token = "KGAT_known"}, Reply::error(400, "Bad token"), "HTTPError: 400 Bad Request: Bad token",
       401},
      {"failing to answer is no refusal", {.token = "KGAT_known"}, Reply::error(500, "Internal error"),
       "HTTPError: 500 Internal Server Error: Internal error", 500},
      {"the token as the key of a pair", {.username = "tester", .key = "KGAT_known"}, std::nullopt,
       "HTTPError: 401 Unauthorized: Unauthenticated", 401},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.introspection) kaggle.script("IntrospectToken", *r.introspection);
    // Each row gets a new client, so no sign-in or user name carries over from the row before.
    kaggle::Client c(options());
    c.authenticate(r.credentials);
    std::optional<int> status;
    // The inner handler notes the status and rethrows the same exception with a bare `throw`, so
    // `failure_text` still sees its real type. If the exception carries no status, `status` stays
    // empty and the comparison below fails.
    EXPECT_EQ(failure_text([&] {
                try {
                  c.verify();
                } catch (const kaggle::HasHttpStatus& e) {
                  status = e.http_status();
                  throw;
                }
              }),
              r.want);
    EXPECT_EQ(status, r.status);
    // A failed check must not leave a user name behind for a token. A pair brings its own name, so
    // that one is known even though the login was refused.
    EXPECT_EQ(c.get_config_value("username"), r.credentials.is_token() ? std::nullopt : std::optional("tester"));
  }
}

TEST_F(ClientTest, ErrorAnswersBecomeStatusReasonAndMessage) {
  auto c = client();
  // The message follows the reason only where the answer supplies one, so the HTML 403 ends after
  // "Forbidden". The last two rows arrive as HTTP 200: a JSON body with code 404 is still reported
  // as a 404, and a body that is not JSON is a protocol error.
  struct Row {
    Reply reply;
    std::string want;
  } rows[] = {
      {Reply::error(404, "Kernel not found"), "HTTPError: 404 Not Found: Kernel not found"},
      {Reply::error(500, "Internal error"), "HTTPError: 500 Internal Server Error: Internal error"},
      {Reply::html(403), "HTTPError: 403 Forbidden"},
      {Reply::json({{"code", 404}, {"message", "Not found inside a 200"}}), "HTTPError: 404 Not Found: Not found inside a 200"},
      {[] { Reply r; r.body = "<html>"; r.content_type = "text/html"; return r; }(),
       "ProtocolError: Kaggle's answer to GetAcceleratorQuotaStatistics is not JSON (200 OK)"},
  };
  for (auto& r : rows) {
    kaggle.script("GetAcceleratorQuotaStatistics", r.reply);
    EXPECT_EQ(failure_text([&] { c.quota_view(); }), r.want);
  }
  // Nothing above is repeated: each answer was requested once.
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 5u);
}

TEST_F(ClientTest, RateLimitWaitsAsToldOrBacksOff) {
  auto c = client();
  // The two scripted replies are used up in order, and the third request gets the fake's own quota
  // answer. The back-off step follows the number of the try, not of earlier back-offs: the second
  // wait is 2 seconds although the first was set by the server.
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::too_many_requests(7));
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::html(429));
  EXPECT_EQ(c.quota_view().gpu->total_seconds, 108000);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{7, 2}));  // Retry-After, then the second back-off step
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 3u);
}

TEST_F(ClientTest, RateLimitGivesUpAfterItsTriesAndCapsLongWaits) {
  auto o = options();
  // Four waits of 60 seconds add up to 240. The deadline is raised above that so that the limit on
  // tries, not the deadline, ends the call.
  o.transport.call_deadline_seconds = 1000;
  kaggle::Client c(o);
  c.authenticate();
  // Five replies allow five tries with four waits between them; each wait of 3600 seconds is cut
  // to 60, and the fifth 429 is thrown.
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::too_many_requests(3600), 5);
  EXPECT_EQ(failure_text([&] { c.quota_view(); }), "HTTPError: 429 Too Many Requests");
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{60, 60, 60, 60}));
}

TEST_F(ClientTest, ReadsAreRepeatedAfterTransportFailures) {
  kaggle.add_kernel({.ref = "tester/my-notebook", .states = {"COMPLETE"}});
  auto c = client();
  // A dropped connection and a 503 count as the same kind of failure here: the waits grow from 1
  // to 2 seconds across both, and the third try succeeds.
  kaggle.script("GetKernelSessionStatus", Reply::dropped());
  kaggle.script("GetKernelSessionStatus", Reply::html(503));
  EXPECT_EQ(c.kernels_status("tester/my-notebook").status, "COMPLETE");
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 3u);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1, 2}));

  // Three drops use up all three tries, so the failure comes out. Only the start of its text is
  // compared, since the detail after it is not fixed.
  kaggle.script("GetKernelSessionStatus", Reply::dropped(), 3);
  auto text = failure_text([&] { c.kernels_status("tester/my-notebook"); });
  EXPECT_EQ(text.rfind("ConnectionError: Connection to 127.0.0.1 failed: ", 0), 0u) << text;
}

TEST_F(ClientTest, PushAndCancelAreNeverRepeatedAndThePushSaysHowToCheck) {
  auto c = client();
  kaggle::KernelPushRequest push{.slug = "tester/my-notebook", .text = "print(1)", .language = "python",
                                 .kernel_type = "script"};
  // After a 503 or a lost connection the client cannot know whether the run was started. Sending
  // again could start a second one, so the error is passed on at once with advice added.
  kaggle.script("SaveKernel", Reply::error(503, "Backend unavailable"));
  EXPECT_EQ(failure_text([&] { c.kernels_push(push); }),
            "HTTPError: 503 Service Unavailable: Backend unavailable\nThe push may still have reached Kaggle and "
            "started a run: check the kernel's status before pushing again.");
  kaggle.script("SaveKernel", Reply::dropped());
  auto text = failure_text([&] { c.kernels_push(push); });
  EXPECT_NE(text.find("check the kernel's status before pushing again"), std::string::npos) << text;
  kaggle.script("CancelKernelSession", Reply::dropped());
  EXPECT_NE(failure_text([&] { c.cancel_kernel_session(42); }).find("ConnectionError"), std::string::npos);
  EXPECT_EQ(kaggle.count("SaveKernel"), 2u);
  EXPECT_EQ(kaggle.count("CancelKernelSession"), 1u);
  // This has to be checked before the 429 below, which does add a wait.
  EXPECT_TRUE(clock.sleeps().empty());
  // A 429 means the request was not acted on, so even a push waits and tries again.
  kaggle.script("SaveKernel", Reply::too_many_requests(1));
  EXPECT_EQ(c.kernels_push(push).ref, "tester/my-notebook");
}

// Kaggle's status service has answered 500 for days: the run's state is asked again after a
// 500, in either form; other reads still end on one, and no write is ever sent twice.
TEST_F(ClientTest, OnlyTheRunStateIsAskedAgainAfterA500) {
  kaggle.add_kernel({.ref = "tester/my-notebook", .states = {"RUNNING"}});
  auto c = client();
  kaggle.script("GetKernelSessionStatus", Reply::error(500, "Internal error"));
  // This is the other form of a 500: the HTTP status is 200 and only the body carries the code. It
  // takes the next back-off step just as the plain 500 does.
  kaggle.script("GetKernelSessionStatus", Reply::json({{"code", 500}, {"message", "Internal error"}}));
  EXPECT_EQ(c.kernels_status("tester/my-notebook").status, "RUNNING");
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 3u);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1, 2}));

  kaggle.script("GetKernelSessionStatus", Reply::error(500, "Internal error"), 3);
  EXPECT_EQ(failure_text([&] { c.kernels_status("tester/my-notebook"); }),
            "HTTPError: 500 Internal Server Error: Internal error");
  // The count runs over the whole test: three requests from the call that succeeded plus three
  // from this one.
  EXPECT_EQ(kaggle.count("GetKernelSessionStatus"), 6u) << "three tries, then the failure";

  struct Row {
    const char* target;
    std::function<void()> call;
  } once[] = {
      {"ListKernels", [&] { c.kernels_list({}); }},
      {"SaveKernel", [&] { c.kernels_push({.slug = "tester/my-notebook", .text = "1", .language = "python", .kernel_type = "script"}); }},
      {"CancelKernelSession", [&] { c.cancel_kernel_session(42); }},
      {"CreateDataset", [&] { c.dataset_create_new({.owner_slug = "tester", .slug = "my-upload", .title = "My upload"}); }},
  };
  for (const auto& r : once) {
    kaggle.script(r.target, Reply::error(500, "Internal error"));
    // The text is searched, not compared whole, because a failed push adds its advice after the
    // status.
    EXPECT_NE(failure_text(r.call).find("500 Internal Server Error"), std::string::npos) << r.target;
    EXPECT_EQ(kaggle.count(r.target), 1u) << r.target;
  }
}

TEST_F(ClientTest, IdleAnswerTimesOut) {
  auto o = options();
  o.transport.timeouts.idle = std::chrono::seconds(1);
  // With a second try the client would get the fake's own answer, since only one slow reply is
  // scripted, and the call would succeed instead of timing out.
  o.transport.transport_attempts = 1;
  kaggle::Client c(o);
  c.authenticate();
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::json({}).after(4));
  auto text = failure_text([&] { c.quota_view(); });
  EXPECT_EQ(text.rfind("ConnectionError: Connection to 127.0.0.1 timed out: ", 0), 0u) << text;
}

TEST_F(ClientTest, ACallEndsByItsDeadlineWhateverTheServerDoes) {
  // Waits that would pass the deadline are not taken: the last failure is the answer.
  auto c = client();
  // Two waits of 50 seconds fit into the fixture's deadline; a third would bring the total to 150
  // and pass it, so the third 429 is thrown without waiting.
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::too_many_requests(50), 3);
  EXPECT_EQ(failure_text([&] { c.quota_view(); }), "HTTPError: 429 Too Many Requests");
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{50, 50}));
  kaggle.verify();

  // A server that sends a byte now and then never trips the idle limit, only the deadline.
  auto o = options();
  o.transport.call_deadline_seconds = 1;
  o.transport.transport_attempts = 1;
  kaggle::Client slow(o);
  slow.authenticate();
  // At 0.05 seconds a byte, the 200 spaces alone take 10 seconds, well past the deadline of 1,
  // while each pause stays short.
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::json({{"pad", std::string(200, ' ')}}).trickle(0.05));
  auto text = failure_text([&] { slow.quota_view(); });
  EXPECT_EQ(text, "ConnectionError: Connection to 127.0.0.1 timed out: the answer did not complete in time");

  // Nor does an answer without end, read for a few members and passed over as it comes.
  Reply endless;
  // The first piece opens the object and its `files` array, and every later one adds a member
  // without closing either. The pieces are string literals, so the returned views stay valid.
  endless.body_pieces = [](std::size_t index) -> std::string_view {
    return index == 0 ? R"({"ref":"other/images","files":[)" : R"({"name":"images/0001.png","totalBytes":1},)";
  };
  kaggle.script("GetDataset", endless);
  text = failure_text([&] { slow.dataset_view("other/images"); });
  EXPECT_EQ(text, "ConnectionError: Connection to 127.0.0.1 timed out: the answer did not complete in time");
}

TEST_F(ClientTest, AnAnswerTooLargeIsRefusedUnread) {
  auto c = client();
  // `9 << 20` is 9 MiB, or 9437184 bytes, which puts the body one MiB over the limit.
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::json({{"pad", std::string(9 << 20, 'a')}}));
  EXPECT_EQ(failure_text([&] { c.quota_view(); }),
            "ProtocolError: Kaggle's answer to GetAcceleratorQuotaStatistics is larger than 8 MiB; it was not read");
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 1u);  // not repeated
}

TEST_F(ClientTest, CtrlCInterruptsATransfer) {
  auto c = client();
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::json({}).after(30));
  // The interrupt is raised only after the wait for the request, so it meets a transfer under way.
  // The answer is held back for 30 seconds, which leaves the interrupt to end the call.
  std::thread presser([&] {
    EXPECT_TRUE(kaggle.wait_for("GetAcceleratorQuotaStatistics"));
    base::signals::raise_interrupt();
  });
  bool interrupted = false;
  try {
    c.quota_view();
  } catch (const base::Abort&) {
    interrupted = true;
  }
  // A thread that is still joinable when destroyed ends the program, so the exception is caught
  // above and the join comes first. Clearing after it means no late press can set the interrupt
  // again for the tests that follow.
  presser.join();
  base::signals::clear();
  EXPECT_TRUE(interrupted);
}

TEST_F(ClientTest, EndpointMustBeHttpsUnlessLoopback) {
  env.set("KAGGLE_API_ENDPOINT", "http://api.kaggle.com");
  // The braces matter: with parentheses this statement would declare a function named `options`,
  // and no client would be built. The endpoint is checked in the constructor, before any sign-in
  // or request.
  EXPECT_THROW(kaggle::Client{options()}, base::ValueError);
  env.set("KAGGLE_API_ENDPOINT", kaggle.url() + "/");
  // The slash added to the endpoint is dropped, so paths can be appended to `base_url()` without
  // doubling it.
  EXPECT_EQ(kaggle::Client(options()).base_url(), kaggle.url());
}

TEST_F(ClientTest, LoopbackNeverGoesThroughAProxy) {
  testing_support::RawServer proxy;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.set(name, proxy.url());
  }
  // An exception list in the environment could itself keep loopback off the proxy, so both
  // spellings are removed to leave the decision to the client.
  env.unset("no_proxy");
  env.unset("NO_PROXY");
  auto c = client();
  EXPECT_EQ(c.quota_view().gpu->total_seconds, 108000);
  EXPECT_EQ(proxy.heads(), std::vector<std::string>{});
}

// libcurl's setopt, refusing the options in `refused` as an older or trimmed build would.
std::vector<CURLoption> refused;
// The test fills this in before it installs `refusing_setopt`, which calls through it for each
// option it does not refuse.
decltype(&curl_easy_setopt) real_setopt = nullptr;
CURLcode refusing_setopt(CURL* handle, CURLoption option, ...) {
  for (CURLoption r : refused) {
    if (r == option) return CURLE_UNKNOWN_OPTION;
  }
  va_list args;
  // The signature is libcurl's own, an enum before the variadic part; on this platform it is
  // passed as the int it promotes to.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
  va_start(args, option);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  CURLcode code;
  // libcurl puts the kind of argument into the option's number, in ranges: plain numbers first,
  // then pointers such as the string for `CURLOPT_NOPROXY`, then large offsets. `va_arg` must name
  // the type the caller passed, or the value read is undefined.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = real_setopt(handle, option, va_arg(args, void*));
  } else {
    code = real_setopt(handle, option, va_arg(args, curl_off_t));
  }
  va_end(args);
  return code;
}

TEST_F(ClientTest, RefusesToSendWhenASafetySettingIsRefused) {
  auto c = client();
  // The function table is shared by the whole program, so the swap reaches the client built above.
  // It has to be undone below, or later tests would run with options refused.
  auto& api = const_cast<kaggle::CurlApi&>(kaggle::curl());
  real_setopt = api.easy_setopt;
  api.easy_setopt = &refusing_setopt;
  for (CURLoption option : {CURLOPT_PROTOCOLS_STR, CURLOPT_NOPROXY}) {
    refused = {option};
    auto text = failure_text([&] { c.quota_view(); });
    EXPECT_EQ(text.rfind("ImportError: libcurl.so.4 could not be loaded: it refused to ", 0), 0u) << text;
  }
  api.easy_setopt = real_setopt;
  // Failing with the right text is not enough: neither refusal may let a request out.
  EXPECT_TRUE(kaggle.requests().empty());
}

TEST_F(ClientTest, WrongKeyIsARefusedLoginByStatus) {
  env.set("KAGGLE_KEY", "wrong-key");
  auto c = client();
  try {
    // A name and key pair is checked by asking for the quota, where a token would go to
    // introspection. The count at the end shows that a 401 is not tried again.
    c.verify();
    FAIL();
  } catch (const kaggle::HttpError& e) {
    EXPECT_EQ(e.status(), 401);
    EXPECT_STREQ(e.what(), "401 Unauthorized: Unauthenticated");
  }
  EXPECT_EQ(kaggle.count("GetAcceleratorQuotaStatistics"), 1u);
}

TEST_F(ClientTest, OperationsNeedASignIn) {
  kaggle::Client c(options());
  EXPECT_EQ(c.get_config_value("username"), std::nullopt);
  EXPECT_THROW(c.quota_view(), kaggle::CredentialsError);
  c.authenticate();
  EXPECT_EQ(c.get_config_value("username"), "tester");
  EXPECT_EQ(c.get_config_value("key"), std::nullopt);
  // The refused call stopped before the network, and signing in only takes up the credentials
  // without asking the server about them.
  EXPECT_TRUE(kaggle.requests().empty());
}

}  // namespace
}  // namespace kaggle_test

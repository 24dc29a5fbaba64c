// The service layer pointed at a fresh fake Kaggle, with private home, configuration and data
// folders, an empty client cache, a fake clock and a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/json.h"

#include "kaggle/credentials.h"
#include "service/client_cache.h"
#include "service/failures.h"
#include "state/session.h"
#include "support/env_guard.h"
#include "support/fake_clock.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"

namespace service_test {

using testing_support::FakeKaggle;
using testing_support::FakeKernel;
using testing_support::Reply;

inline constexpr const char* REF = "tester/my-notebook";

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kaggle.use(env);
    env.set("HOME", home.path().string());
    env.set("TOVRIN_CONFIG_DIR", (home / "config").string());
    env.set("TOVRIN_DATA_DIR", (home / "data").string());
    env.unset("KAGGLE_CONFIG_DIR");
    service::reset_api_cache();
  }
  void TearDown() override { service::reset_api_cache(); }

  /// A valid sign-in record for the credentials in use, as a sign-in with them leaves one.
  static void record_session(const std::string& user = FakeKaggle::DEFAULT_USER, long long ttl_days = 7) {
    state::session::save(user, ttl_days, service::session_fingerprint(kaggle::load_credentials({})));
  }

  /// The refused sign-in `call` ends with, or nothing when it ends otherwise.
  static std::optional<service::SignInRefused> refusal(const std::function<void()>& call) {
    try {
      call();
    } catch (const service::SignInRefused& e) {
      return e;
    }
    return std::nullopt;
  }

  testing_support::TempDir home;
  FakeKaggle kaggle;
  testing_support::EnvGuard env;
  testing_support::FakeClock clock;
  testing_support::TempDir dir;
};

/// {"stream_name": "stdout", "time": t, "data": text}
inline base::Json event(const std::string& text, double time = 1.0) {
  return {{"stream_name", "stdout"}, {"time", time}, {"data", text}};
}

/// Events whose texts are "line 1\n" … "line n\n".
inline std::vector<base::Json> numbered_events(int n) {
  std::vector<base::Json> out;
  for (int i = 1; i <= n; ++i) out.push_back(event("line " + std::to_string(i) + "\n", i));
  return out;
}

}  // namespace service_test

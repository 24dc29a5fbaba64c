// A client pointed at a fresh fake Kaggle, with waits on a fake clock and notes captured.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/error.h"

#include "kaggle/client.h"
#include "support/env_guard.h"
#include "support/fake_clock.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"

namespace kaggle_test {

using testing_support::FakeKaggle;
using testing_support::Reply;

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kaggle.use(env);
    env.unset("KAGGLE_CONFIG_DIR");
    env.set("HOME", home.path().string());  // no access-token file of the machine's user
  }

  kaggle::ClientOptions options() {
    kaggle::ClientOptions o;
    o.transport.clock = &clock;
    o.transport.timeouts = {std::chrono::seconds(5), std::chrono::seconds(5)};
    o.transport.stream_timeouts = {std::chrono::seconds(5), std::chrono::seconds(5)};
    o.note = [this](std::string_view text) { notes += text; };
    return o;
  }

  /// A signed-in client.
  kaggle::Client client() {
    kaggle::Client c(options());
    c.authenticate();
    return c;
  }

  FakeKaggle kaggle;
  testing_support::EnvGuard env;
  testing_support::FakeClock clock;
  testing_support::TempDir dir;
  std::string notes;
  testing_support::TempDir home;
};

/// "Kind: message" of what `call` throws, or "(no failure)".
inline std::string failure_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return std::string(base::kind_of(e)) + ": " + e.what();
  }
  return "(no failure)";
}

/// {"stream_name": "stdout", "time": t, "data": text}
inline base::Json event(const std::string& text, double time = 1.0) {
  return {{"stream_name", "stdout"}, {"time", time}, {"data", text}};
}

}  // namespace kaggle_test

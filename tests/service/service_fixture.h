// The service layer pointed at a fresh fake Kaggle, with private home and configuration folders
// and an empty client cache.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "base/env.h"
#include "base/exit.h"

#include "service/client_cache.h"
#include "support/env_guard.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"

namespace service_test {

using testing_support::FakeKaggle;
using testing_support::Reply;

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kaggle.use(env);
    env.set("HOME", home.path().string());
    env.set("TOVRIN_CONFIG_DIR", (home / "config").string());
    env.unset("KAGGLE_CONFIG_DIR");
    api::reset_api_cache();
  }
  void TearDown() override { api::reset_api_cache(); }

  /// The text of the process exit `call` ends with, or "" when it ends otherwise.
  static std::string exit_message(const std::function<void()>& call) {
    try {
      call();
    } catch (const base::ProcessExit& e) {
      return e.message().value_or("(no message)");
    }
    return "";
  }

  testing_support::TempDir home;
  FakeKaggle kaggle;
  testing_support::EnvGuard env;
};

}  // namespace service_test

// Dataset tests: a fake Kaggle, a signed-in client on a fake clock, private configuration and
// data folders, and the output layer captured in memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/signals.h"
#include "kaggle/client.h"
#include "support/env_guard.h"
#include "support/fake_clock.h"
#include "support/fake_kaggle.h"
#include "support/temp_dir.h"
#include "ui/capture.h"

namespace dataset_test {

using testing_support::FakeKaggle;
using testing_support::Reply;
using testing_support::FakeDataset;

class DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kaggle.use(env);
    env.unset("KAGGLE_CONFIG_DIR");
    env.set("TOVRIN_CONFIG_DIR", (home / "config").string());
    env.set("TOVRIN_DATA_DIR", (home / "data").string());
    base::signals::clear();
  }
  void TearDown() override { base::signals::clear(); }

  /// A signed-in client whose waits between repeats take no time.
  kaggle::Client& client() {
    if (!client_) {
      kaggle::ClientOptions o;
      o.transport.clock = &clock;
      o.transport.timeouts = {std::chrono::seconds(5), std::chrono::seconds(5)};
      o.note = [this](std::string_view text) { notes += text; };
      client_ = std::make_unique<kaggle::Client>(o);
      client_->authenticate();
    }
    return *client_;
  }

  FakeKaggle kaggle;
  testing_support::EnvGuard env;
  testing_support::FakeClock clock;
  testing_support::TempDir home;  ///< configuration and data folders
  testing_support::TempDir dir;   ///< the test's own files
  ui::Capture cap;
  std::string notes;

 private:
  std::unique_ptr<kaggle::Client> client_;
};

}  // namespace dataset_test

// The API key travels only inside the Authorization header of signed calls.
#include "client_fixture.h"

namespace kaggle_test {
namespace {

const std::string KEY = "K3Y-never-print-me-9f8e7d";

TEST_F(ClientTest, KeyNeverInAUrlATextOrANote) {
  kaggle.add_account("keeper", KEY);
  kaggle.use(env, "keeper");
  kaggle.add_kernel({.ref = "keeper/my-notebook",
                     .log_events = {event("x\n")},
                     .stream_cuts = {0},
                     .outputs = {{.name = "a.txt", .bytes = "a"}, {.name = "../b.txt", .bytes = "b"}}});
  kaggle.add_dataset({.ref = "keeper/my-data", .zip = "zip"});
  auto path = dir.write("f.txt", "data");
  auto c = client();

  std::vector<std::string> texts;
  auto attempt = [&](const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      texts.push_back(e.what());
    }
  };
  attempt([&] { c.kernels_status("keeper/my-notebook"); });
  attempt([&] { c.kernels_status("keeper/missing-kernel"); });
  attempt([&] { c.kernels_logs_stream("keeper/my-notebook")->next(); });
  attempt([&] { c.kernels_output("keeper/my-notebook", dir / "out"); });
  attempt([&] { c.dataset_download_files("keeper/my-data", dir / "ds"); });
  attempt([&] { c.upload_blob({.path = path, .name = "f.txt"}); });
  kaggle.script("GetAcceleratorQuotaStatistics", Reply::dropped(), 3);
  attempt([&] { c.quota_view(); });
  env.set("KAGGLE_KEY", KEY + "-wrong");
  auto wrong = client();
  attempt([&] { wrong.verify(); });
  EXPECT_GE(texts.size(), 4u);

  for (const auto& t : texts) EXPECT_EQ(t.find("never-print"), std::string::npos) << t;
  EXPECT_EQ(notes.find("never-print"), std::string::npos);
  ASSERT_GT(kaggle.requests().size(), 8u);
  for (const auto& r : kaggle.requests()) {
    EXPECT_EQ(r.target.find("never-print"), std::string::npos) << r.target;
    EXPECT_EQ(r.body.find("never-print"), std::string::npos) << r.target;
    for (const auto& [name, value] : r.headers) {
      if (name != "authorization") {
        EXPECT_EQ(value.find("never-print"), std::string::npos) << name;
      }
    }
    bool signed_call = !r.rpc.empty() || r.path.rfind("/v1/kernels/logs/stream/", 0) == 0;
    EXPECT_EQ(r.has_authorization(), signed_call) << r.target;
  }
}

}  // namespace
}  // namespace kaggle_test

// Inside the fake Kaggle server: its model and the handlers that answer from it.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <set>

#include "support/fake_kaggle.h"

namespace testing_support {

/// What a model handler answers.
struct Answer {
  int status = 200;
  base::Json body = base::Json::object();
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> sent_as;  ///< FakeKernel::sent_as
};

/// `text` with FakeKernel::sent_as applied.
std::string as_sent(std::string text, const std::vector<std::pair<std::string, std::string>>& sent_as);

struct FakeKaggle::State {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  std::map<std::string, std::string> accounts;
  std::map<std::string, FakeKernel> kernels;
  std::map<std::string, std::size_t> status_calls;
  std::map<std::string, std::size_t> stream_connections;
  std::map<std::string, FakeDataset> datasets;
  std::set<std::string> cuts_done;
  base::Json quota;
  std::optional<FakeKernel> new_kernel_run;
  struct Script {
    std::string target;
    Reply reply;
    int left = 0;
  };
  std::vector<Script> scripts;
  struct Hook {
    std::string target;
    std::function<void(const RecordedRequest&)> run;
    int left = 0;
  };
  std::vector<Hook> hooks;
  std::vector<RecordedRequest> log;
  mutable std::condition_variable logged;  ///< signalled on each recorded request
  std::vector<FakeUpload> uploads;
  std::optional<std::size_t> upload_cut;
  int next_blob = 1;
  std::int64_t next_dataset_id = 5001;
  std::map<std::string, std::size_t> links_signed;  ///< links handed out so far, by unsigned URL
  std::map<std::string, std::string> tokens;  ///< access token → user
  std::set<std::string> lapsed_users;  ///< accounts whose sign-in lapsed: every signed call answers 401

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string storage_url() const { return "http://localhost:" + std::to_string(port); }
  /// Gives `d` an id when it has none.
  void number(FakeDataset& d) {
    if (d.id == 0) d.id = next_dataset_id++;
  }

  /// Entry for every request: record, scripted reply, else the model.
  void handle(const httplib::Request& req, httplib::Response& res);
  /// Sleeps in small steps, ending early when the server stops.
  void pause(double seconds) const;

  // The model (fake_kaggle_model.cpp). Called with `mutex` held unless noted.
  Answer rpc(const std::string& method, const base::Json& body, const std::string& user);
  /// Without the lock: streams may run long.
  void log_stream(const std::string& owner, const std::string& slug, httplib::Response& res);
  void storage(const std::string& path, httplib::Response& res, const std::string& signature = "");
  void upload(const std::string& token, const httplib::Request& req, httplib::Response& res);

  std::set<std::string> refused_on_push;
  bool refuse_mismatched_titles = false;
  std::atomic<bool> echo_credentials{false};
  /// `body` as sent for `request`: with its credentials quoted when echo_credentials is on and
  /// the answer is a JSON error with a message.
  std::string echoed(const RecordedRequest& request, int status, const std::string& body) const;
  /// The state the kernel's last status answer gave (its first before any). With the lock.
  std::string current_state(const FakeKernel& kernel);
  /// Without the lock: holds a stream request while the run is queued, and answers it with
  /// the failure when the hold ends first; false then.
  bool worker_ready(const std::string& ref, const httplib::Request& req, httplib::Response& res);
};

/// True when `target` (a method name, or a "/" path prefix) names the request.
bool target_matches(std::string_view target, const RecordedRequest& request);

}  // namespace testing_support

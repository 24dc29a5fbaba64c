// A small HTTP server on 127.0.0.1 for the targets that drive our Kaggle client: it answers
// every request with the status, type and body it was last given, then closes the connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace fuzz {

class LoopbackServer {
 public:
  struct Answer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
  };

  /// Listens on a port the system picks; serves on its own thread until destroyed.
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string base_url() const;
  /// What every request gets from now on.
  void set_answer(Answer answer);

 private:
  void serve();
  void answer_one(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  Answer answer_;
  std::thread thread_;
};

}  // namespace fuzz

// A bare HTTP endpoint on a loopback port for answers no well-behaved server library would send
// (a part of a file other than the one asked for), and a stand-in for a proxy: it records the
// head of every request (headers included) and answers each with the next scripted bytes, or
// with 502, then closes the connection.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class RawServer {
 public:
  /// Starts listening on 127.0.0.1 at a free port.
  RawServer();
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  /// "http://127.0.0.1:<port>" (also the value for http_proxy and its kin).
  std::string url() const;
  /// The next request gets `raw` (status line, headers, blank line, body: sent as given).
  void script(std::string raw);
  /// The request heads received so far (request line and header lines, as sent).
  std::vector<std::string> heads() const;

 private:
  void serve();

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::deque<std::string> scripted_;
  std::thread thread_;
};

}  // namespace testing_support

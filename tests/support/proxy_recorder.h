// A stand-in for an HTTP proxy on a loopback port: it records the head of every request sent
// through it (headers included) and answers each with 502, forwarding nothing.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class ProxyRecorder {
 public:
  /// Starts listening on 127.0.0.1 at a free port.
  ProxyRecorder();
  ~ProxyRecorder();
  ProxyRecorder(const ProxyRecorder&) = delete;
  ProxyRecorder& operator=(const ProxyRecorder&) = delete;

  /// "http://127.0.0.1:<port>", the value for http_proxy and its kin.
  std::string url() const;
  /// The request heads received so far (request line and header lines, as sent).
  std::vector<std::string> heads() const;

 private:
  void serve();

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace testing_support

#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "fuzz_support.h"

namespace fuzz {

namespace {

// Reads the request's header and as much body as its Content-Length names, so the client
// never sees its request cut off.
void drain_request(int fd) {
  std::string got;
  char buf[4096];
  size_t header_end = std::string::npos;
  size_t wanted = 0;
  while (true) {
    if (header_end == std::string::npos) {
      header_end = got.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        size_t at = got.find("Content-Length:");
        if (at == std::string::npos) at = got.find("content-length:");
        wanted = at != std::string::npos && at < header_end ? std::strtoul(got.c_str() + at + 15, nullptr, 10) : 0;
        header_end += 4;
      }
    }
    if (header_end != std::string::npos && got.size() >= header_end + wanted) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    got.append(buf, static_cast<size_t>(n));
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

LoopbackServer::LoopbackServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FUZZ_CHECK(listen_fd_ >= 0, "no socket for the loopback server");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  FUZZ_CHECK(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::listen(listen_fd_, 16) == 0 &&
                 ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
             "the loopback server cannot listen");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackServer::set_answer(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void LoopbackServer::serve() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer_one(fd);
    ::close(fd);
  }
}

void LoopbackServer::answer_one(int fd) {
  drain_request(fd);
  Answer a;
  {
    std::lock_guard lock(mutex_);
    a = answer_;
  }
  std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Fuzz\r\nContent-Type: " + a.content_type +
                     "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n\r\n";
  send_all(fd, head + a.body);
}

}  // namespace fuzz

// Named worker threads. Linux thread names stop at 15 bytes, so names such as
// "tovrin-log-stream" are counted here rather than through the operating system.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace base::threads {

/// Registers the calling thread under `name` for its lifetime.
class Registration {
 public:
  explicit Registration(std::string name);
  ~Registration();
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  std::string name_;
};

/// How many registered threads named `name` are alive.
int count(const std::string& name);

/// Starts a thread registered under `name`. The body's exceptions — every kind — are caught
/// and passed to `on_error` (when given) so nothing escapes the thread.
std::thread spawn(std::string name, std::function<void()> body,
                  std::function<void(std::exception_ptr)> on_error = {});

}  // namespace base::threads

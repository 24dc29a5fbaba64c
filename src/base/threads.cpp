/*
 * Keeps a count of live registrations for each name in one process-wide map behind one mutex.
 * spawn registers the name in the calling thread, shares the registration with the new thread, and
 * has that thread drop it once the body and its error handler are through.
 */
#include "base/threads.h"

#include <pthread.h>

#include <map>
#include <memory>
#include <mutex>

namespace base::threads {

namespace {

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, int>& registry() {
  static std::map<std::string, int> r;
  return r;
}

}  // namespace

Registration::Registration(std::string name) : name_(std::move(name)) {
  std::lock_guard lock(registry_mutex());
  ++registry()[name_];
}

Registration::~Registration() {
  std::lock_guard lock(registry_mutex());
  // The entry goes with its last holder, so the map does not grow with names no longer in use.
  if (--registry()[name_] <= 0) registry().erase(name_);
}

int count(const std::string& name) {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(name);
  return it == registry().end() ? 0 : it->second;
}

std::thread spawn(std::string name, std::function<void()> body,
                  std::function<void(std::exception_ptr)> on_error) {
  // Registered before the thread starts, so a count taken right after spawn sees it.
  auto reg = std::make_shared<Registration>(name);
  return std::thread([reg, name = std::move(name), body = std::move(body), on_error = std::move(on_error)]() mutable {
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
    try {
      body();
    } catch (...) {
      if (on_error) {
        try {
          on_error(std::current_exception());
        } catch (...) {
        }
      }
    }
    // spawn holds a share too until it returns, so the count falls only after both are gone.
    reg.reset();
  });
}

}  // namespace base::threads

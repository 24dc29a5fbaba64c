/*
 * Changes environment variables and undoes it on destruction, using the values remember() takes
 * before the first change to each name.
 */
#include "support/env_guard.h"

#include "base/env.h"

namespace testing_support {

EnvGuard::~EnvGuard() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      base::env::set(name, *value);
    } else {
      base::env::unset(name);
    }
  }
}

void EnvGuard::remember(const std::string& name) {
  // Only the first value is kept; a later one would be the test's own.
  if (!saved_.count(name)) saved_[name] = base::env::get(name);
}

void EnvGuard::set(const std::string& name, const std::string& value) {
  remember(name);
  base::env::set(name, value);
}

void EnvGuard::unset(const std::string& name) {
  remember(name);
  base::env::unset(name);
}

}  // namespace testing_support

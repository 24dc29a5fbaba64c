// A call's failure as one comparable text, so a table can name the kind and the message it wants.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "base/error.h"

namespace testing_support {

/// "Kind: message" of what `call` throws (base::kind_of names the kind), or "(no failure)".
inline std::string failure_text(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return base::kind_of(e) + ": " + e.what();
  }
  return "(no failure)";
}

}  // namespace testing_support

#include "dashboard/failures.h"

#include <utility>

#include "base/exit.h"
#include "ui/questions.h"

namespace dashboard {

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return ui::one_line(e);
  } catch (const base::ControlFlow& e) {
    return e.kind();
  } catch (...) {
    return "unknown failure";
  }
}

void Failures::add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Failures::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(lines_, {});
}

}  // namespace dashboard

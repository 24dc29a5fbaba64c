#include "commands/dataset/asked.h"

#include "base/error.h"
#include "ui/json.h"
#include "ui/questions.h"

namespace commands::dataset {

void unanswered_document(const std::exception& e, const std::string& command) {
  ui::data({{"reason", "UNEXPECTED_ERROR"}, {"error", base::kind_of(e)}, {"message", ui::one_line(e)}},
           {.command = command, .ok = false});
}

}  // namespace commands::dataset

#include "commands/run/kernel_ref.h"

#include "base/exit.h"
#include "base/text.h"
#include "commands/guards.h"
#include "kaggle/refs.h"
#include "ui/messages.h"

namespace commands {

bool is_kernel_ref(std::string_view ref) {
  auto parts = base::text::split(ref, "/");
  return parts.size() == 2 && kaggle::is_ref_part(parts[0]) && kaggle::is_ref_part(parts[1]);
}

std::string require_kernel_ref(const std::optional<std::string>& kernel_ref, const std::string& folder) {
  std::string ref = resolve_ref(kernel_ref, folder);
  if (is_kernel_ref(ref)) return ref;
  // The reference names a Kaggle URL and a local output folder: "../x" or "a/b/c" must never
  // get that far.
  ui::error("'" + ref + "' is not a valid kernel reference.");
  ui::info("Expected  owner/slug,  such as  username/notebook-slug");
  throw base::ProcessExit(base::EXIT_FAILED);
}

}  // namespace commands

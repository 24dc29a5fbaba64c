#include "commands/run/kernel_ref.h"

#include "commands/ending.h"
#include "commands/guards.h"
#include "kaggle/refs.h"

namespace commands {

bool is_kernel_ref(std::string_view ref) { return kaggle::split_owner_slug(ref).has_value(); }

std::string require_kernel_ref(const std::optional<std::string>& kernel_ref, const std::string& folder) {
  std::string ref = resolve_ref(kernel_ref, folder);
  if (is_kernel_ref(ref)) return ref;
  // The reference names a Kaggle URL and a local output folder: "../x" or "a/b/c" must never
  // get that far.
  throw Refusal("'" + ref + "' is not a valid kernel reference.",
                {{"Expected  owner/slug,  such as  username/notebook-slug"}});
}

}  // namespace commands

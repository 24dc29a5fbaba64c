#include "commands/kernel_name.h"

#include "base/slugify.h"
#include "commands/ending.h"
#include "kaggle/refs.h"
#include "state/identity.h"

namespace commands {

std::optional<std::string> short_kernel_name(const project::KernelMetadata& meta) {
  const std::optional<std::string> id = meta.id().text();
  const std::optional<kaggle::Ref> ref = id ? kaggle::split_owner_slug(*id) : std::nullopt;
  if (!ref) return std::nullopt;
  const std::string title = meta.title().text().value_or("");
  if (!base::short_kernel_slug(ref->slug) && !base::short_kernel_title(title)) return std::nullopt;
  return id;
}

std::string short_name_said(const std::string& outcome) {
  return "Kaggle needs at least five characters in a kernel's slug and title: " + outcome;
}

std::string short_name_remedy() {
  return "  (edit \"id\" and \"title\" in kernel-metadata.json, or start with a longer name:  " +
         std::string(state::identity::CLI_COMMAND) + " init <name>.ipynb)";
}

void require_long_enough_name(const project::KernelMetadata& meta) {
  const std::optional<std::string> ref = short_kernel_name(meta);
  if (!ref) return;
  throw Refusal(short_name_said("'" + *ref + "' was not pushed."), {Remedy::muted(short_name_remedy())},
                /*documented=*/true);
}

}  // namespace commands

#include "commands/run/pushing.h"

#include <vector>

#include "base/icu.h"
#include "base/slugify.h"
#include "base/text.h"
#include "commands/display_name.h"
#include "commands/ending.h"
#include "project/runtime/machine.h"
#include "project/runtime/machines.h"
#include "ui/messages.h"
#include "ui/spinner.h"

namespace commands::pushing {

namespace {

// The title check is only a warning: without ICU to read a title beyond ASCII, the push goes on
// unchecked and says so.
std::optional<std::string> checked_title_warning(std::string_view id_ref, std::string_view title) {
  try {
    return title_warning(id_ref, title);
  } catch (const base::icu::Missing& missing) {
    return "The title \"" + shown_name(title) + "\" was not checked against the id " + std::string(id_ref) +
           ": ICU, the Unicode library that reads a title for its slug, could not be loaded (" + missing.what() +
           "). Install it with:  sudo apt install " + base::icu::package();
  }
}

}  // namespace

service::PushRecord push(const fs::path& folder, const project::KernelMetadata& meta, const std::string& busy,
                         const std::function<void()>& before_send) {
  const kaggle::KernelPushRequest request = service::push_request(folder, meta);
  if (auto warning = checked_title_warning(request.slug, request.new_title)) ui::warn(*warning);
  if (auto warning = retired_warning(request.machine_shape)) ui::warn(*warning);
  if (auto warning = machine_warning(request)) ui::warn(*warning);
  service::PushRecord pushed;
  {
    ui::Spinner spinner(busy);
    if (before_send) before_send();
    pushed = service::send_push(folder, request);
  }
  if (auto warning = refused_warning(pushed)) ui::warn(*warning);
  return pushed;
}

std::optional<std::string> title_warning(std::string_view id_ref, std::string_view title) {
  const auto slash = id_ref.rfind('/');
  const std::string_view id_slug = slash == std::string_view::npos ? id_ref : id_ref.substr(slash + 1);
  const std::string title_slug = base::slugify(title);
  if (id_slug.empty() || title.empty() || base::text::lower_ascii(id_slug) == title_slug) return std::nullopt;
  if (title_slug.empty()) {
    return "The title \"" + shown_name(title) + "\" resolves to no slug at all, not to the id " + std::string(id_ref) +
           ": Kaggle refuses a push with it.";
  }
  const std::string owner = slash == std::string_view::npos ? "" : std::string(id_ref.substr(0, slash + 1));
  const std::string named = owner + title_slug;
  // Kaggle names a kernel after its title: a new one is made under the title's slug (or the
  // push refused), and a changed title renames an existing one, its address with it.
  return "The title \"" + shown_name(title) + "\" resolves to " + named + ", not to the id " + std::string(id_ref) +
         ": Kaggle makes a new kernel as " + named + " or refuses the push, and renames an existing one to it.";
}

std::optional<std::string> retired_warning(std::string_view machine_shape) {
  const auto retired = project::runtime::retired_shape(machine_shape);
  if (!retired) return std::nullopt;
  // Kaggle takes the request and picks the machine itself, so it goes as written.
  const std::string said = "The machine shape " + base::text::strip(machine_shape) + " is retired: Kaggle runs this push on ";
  if (retired->replacement.empty()) return said + "CPU instead, with no accelerator.";
  const std::string machine(project::runtime::runs_on(*retired));
  return said + machine + " (" + std::string(retired->replacement) + ") instead.";
}

std::optional<std::string> machine_warning(const kaggle::KernelPushRequest& request) {
  const project::runtime::MachineAsked asked{request.enable_gpu, request.enable_tpu, request.machine_shape};
  const std::optional<std::string> disagreement = project::runtime::contradiction(asked);
  if (!disagreement) return std::nullopt;
  const project::runtime::Accelerator machine = project::runtime::accelerator_of(asked);
  const std::string said = "kernel-metadata.json asks for two machines: " + *disagreement + ". Kaggle is sent ";
  if (!project::runtime::shape_accelerator(request.machine_shape)) {
    return said + "both as written; keep one with  tovrin runtime use <name>.";
  }
  const std::string picked = machine == project::runtime::Accelerator::none
                                 ? "CPU"
                                 : "a " + std::string(project::runtime::accelerator_name(machine));
  return said + "them as written, and the shape picks the machine: " + picked +
         ". Make them agree with  tovrin runtime use <name>.";
}

std::optional<std::string> refused_warning(const service::PushRecord& pushed) {
  if (pushed.refused.empty()) return std::nullopt;
  std::vector<std::string> items;
  for (const auto& item : pushed.refused) {
    items.push_back(std::string(refused_kind(item.source)) + " " + shown_name(item.name));
  }
  const std::string version = pushed.version ? "version " + std::to_string(*pushed.version) : "the new version";
  return "Kaggle refused " + base::text::join(items, ", ") + " — " + version + " was started without " +
         (items.size() == 1 ? "it." : "them.");
}

void note_other_kernel(const std::string& answered, const std::string& sent, bool watching) {
  if (base::text::lower_ascii(answered) == base::text::lower_ascii(sent)) return;
  ui::warn("Kaggle took the push as  " + answered + "  — " + (watching ? "watching that kernel, " : "") + "not " + sent +
           "; set \"id\" in kernel-metadata.json to it.");
}

}  // namespace commands::pushing

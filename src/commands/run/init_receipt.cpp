#include "commands/run/init_receipt.h"

#include <utility>

#include "base/text.h"
#include "project/runtime/machine.h"

namespace commands::init::detail {

namespace {

// "key:" padded to 18 columns; a longer label is kept whole and the value follows it at once.
std::string label(const std::string& key) {
  std::string text = key + ":";
  if (text.size() < 18) text.append(18 - text.size(), ' ');
  return text;
}

// A list as its items joined by ", ", anything else as Python's str().
std::string plain(const project::Written& value) {
  if (value.kind() != project::Written::Kind::list) return value.shown();
  return base::text::join(value.shown_items(), ", ");
}

std::string or_dash(const project::Written& value) { return value.present() ? plain(value) : "—"; }

}  // namespace

std::vector<std::string> preserved_summary(const project::KernelMetadata& before, std::optional<bool> gpu,
                                           std::optional<bool> internet, bool notebook_given) {
  std::vector<std::string> lines = {label("id") + or_dash(before.id()), label("title") + or_dash(before.title())};
  if (!notebook_given) lines.push_back(label("code_file") + or_dash(before.code_file()));
  const std::pair<const char*, const project::Written*> sources[] = {
      {"dataset_sources", &before.dataset_sources()},
      {"competition_sources", &before.competition_sources()},
      {"kernel_sources", &before.kernel_sources()},
      {"model_sources", &before.model_sources()},
  };
  for (const auto& [key, value] : sources) {
    if (value->truth()) lines.push_back(label(key) + plain(*value));
  }
  // --gpu/--no-gpu set the whole machine: shape and switches are no longer kept then.
  if (!gpu) {
    if (before.machine_shape().truth()) lines.push_back(label("machine_shape") + plain(before.machine_shape()));
    if (project::runtime::read_switch(before.enable_tpu(), false)) lines.push_back(label("enable_tpu") + "true");
    lines.push_back(label("enable_gpu") + (project::runtime::read_switch(before.enable_gpu(), false) ? "true" : "false"));
  }
  if (!internet) {
    lines.push_back(label("enable_internet") +
                    (project::runtime::read_switch(before.enable_internet(), true) ? "true" : "false"));
  }
  return lines;
}

}  // namespace commands::init::detail

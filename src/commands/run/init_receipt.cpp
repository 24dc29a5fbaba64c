#include "commands/run/init_receipt.h"

#include "base/python_text.h"
#include "base/text.h"

namespace commands::init::detail {

namespace {

// "key:" padded to 18 columns; a longer label is kept whole and the value follows it at once.
std::string label(const std::string& key) {
  std::string text = key + ":";
  if (text.size() < 18) text.append(18 - text.size(), ' ');
  return text;
}

std::string plain(const base::Json& value) {
  if (!value.is_array()) return base::python::str(value);
  std::vector<std::string> items;
  for (const auto& item : value) items.push_back(base::python::str(item));
  return base::text::join(items, ", ");
}

const base::Json* member(const base::Json& meta, const char* key) { return base::json::find(meta, key); }

bool on(const base::Json& meta, const char* key) {
  const base::Json* value = member(meta, key);
  return value && base::python::truthy(*value);
}

std::string or_dash(const base::Json& meta, const char* key) {
  const base::Json* value = member(meta, key);
  return value ? plain(*value) : "—";
}

}  // namespace

std::vector<std::string> preserved_summary(const base::Json& before, std::optional<bool> gpu,
                                           std::optional<bool> internet, bool notebook_given) {
  std::vector<std::string> lines = {label("id") + or_dash(before, "id"), label("title") + or_dash(before, "title")};
  if (!notebook_given) lines.push_back(label("code_file") + or_dash(before, "code_file"));
  for (const char* key : {"dataset_sources", "competition_sources", "kernel_sources", "model_sources"}) {
    if (on(before, key)) lines.push_back(label(key) + plain(*member(before, key)));
  }
  if (on(before, "machine_shape")) lines.push_back(label("machine_shape") + plain(*member(before, "machine_shape")));
  if (on(before, "enable_tpu")) lines.push_back(label("enable_tpu") + "true");
  if (!gpu) lines.push_back(label("enable_gpu") + (on(before, "enable_gpu") ? "true" : "false"));
  if (!internet) {
    const base::Json* value = member(before, "enable_internet");
    lines.push_back(label("enable_internet") + (!value || base::python::truthy(*value) ? "true" : "false"));
  }
  return lines;
}

}  // namespace commands::init::detail

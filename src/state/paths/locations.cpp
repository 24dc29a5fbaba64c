#include <sys/utsname.h>

#include "base/env.h"
#include "base/error.h"
#include "base/path.h"
#include "base/python_text.h"
#include "base/text.h"
#include "state/paths.h"

namespace state::paths {

namespace {

using base::Json;

// A folder setting read as a path with "~" expanded; not made absolute, not resolved.
fs::path setting_path(std::string_view key, const std::optional<std::string>& kernel_ref) {
  std::optional<std::string> text = get(key, kernel_ref).text;
  if (!text) throw base::TypeError("The setting '" + std::string(key) + "' is not text");
  return fs::path(base::path::text(base::env::expand_user(*text)));
}

bool names_a_kernel(const std::optional<std::string>& kernel_ref) { return kernel_ref && !kernel_ref->empty(); }

// The per-kernel subfolder. "." or ".." would put outputs beside or above the output folder
// (the reference can come from a project's metadata file written by someone else).
std::string kernel_subfolder(const std::string& kernel_ref) {
  std::string name = base::text::replace_all(kernel_ref, "/", "_");
  if (name == "." || name == ".." || name.find('\0') != std::string::npos) {
    throw base::ValueError("Not a usable kernel reference: " + base::python::repr(kernel_ref));
  }
  return name;
}

std::string system_name() {
  utsname u{};
  if (::uname(&u) != 0) return "";
  return u.sysname;
}

}  // namespace

bool wants_project_output(const std::optional<std::string>& kernel_ref) {
  std::optional<std::string> text = get("output_dir", kernel_ref).text;
  return text && base::text::lower_ascii(base::text::strip(*text)) == PROJECT_OUTPUT;
}

fs::path effective_output_dir(const std::optional<std::string>& kernel_ref) {
  return setting_path("output_dir", kernel_ref);
}

fs::path effective_datasets_dir(const std::optional<std::string>& kernel_ref) {
  return setting_path("datasets_dir", kernel_ref);
}

fs::path effective_notebooks_dir(const std::optional<std::string>& kernel_ref) {
  return setting_path("notebooks_dir", kernel_ref);
}

fs::path kernel_output_dir(const std::optional<std::string>& kernel_ref, const std::optional<std::string>& project) {
  if (wants_project_output(kernel_ref) && project) {
    return base::path::resolve(base::env::expand_user(*project)) / PROJECT_OUTPUT_SUBDIR;
  }
  fs::path base = effective_output_dir(kernel_ref);
  if (wants_project_output(kernel_ref)) {
    // The choice with no project folder to honour it: the default folder, never the
    // working directory.
    base = base::path::text(base::env::expand_user(defaults()["output_dir"].get<std::string>()));
  }
  if (!names_a_kernel(kernel_ref)) return base;
  return base / kernel_subfolder(*kernel_ref);
}

Locations config_locations() {
  return {
      .config_file = base::path::text(config_file()),
      .dataset_index = base::path::text(dataset_index()),
      .history_file = base::path::text(history_file()),
      .default_data = base::path::text(data_dir()),
      .platform = system_name(),
  };
}

}  // namespace state::paths

/*
 * Creates, updates and checks a kernel's metadata document. The file name drives much of it: its
 * stem gives the title and slug, its suffix the kernel type, and the same suffix rule later tells
 * whether a stored kernel_type fits its code_file. Creating writes a fresh object, updating reads
 * the stored one and changes only what was asked, and the check works on JSON already in memory
 * without touching the disk.
 */
#include "service/kernel_metadata.h"

#include "base/error.h"
#include "base/text.h"
#include "base/text_case.h"
#include "project/json_doc.h"
#include "project/kernel_metadata.h"

namespace service {

namespace {

// Trailing slashes go first, so "a/b/" gives "b". A lone "/" keeps its one character in the loop
// and then gives an empty component.
std::string_view last_component(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Splits at the last dot, so "a.tar.gz" has the suffix ".gz". A leading dot (".py") or a final one
// ("name.") starts no suffix; the component's size is returned then, which makes the stem the
// whole component and the suffix empty.
size_t suffix_start(std::string_view component) {
  auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return component.size();
  return dot;
}

/// The member's value unless it is missing or null.
const base::Json* present(const base::Json& meta, const char* key) {
  const base::Json* value = base::json::find(meta, key);
  return value && !value->is_null() ? value : nullptr;
}

}  // namespace

std::string file_stem(std::string_view name) {
  auto component = last_component(name);
  return std::string(component.substr(0, suffix_start(component)));
}

std::string file_suffix(std::string_view name) {
  auto component = last_component(name);
  return std::string(component.substr(suffix_start(component)));
}

// The suffix is lowered first, so "Model.IPYNB" is a notebook too. Nothing means the name does not
// tell, and each caller decides what follows from that.
std::optional<std::string> kernel_type_for(std::string_view name) {
  std::string suffix = base::text::lower(file_suffix(name));
  if (suffix == ".ipynb") return "notebook";
  if (suffix == ".py") return "script";
  return std::nullopt;
}

// Only case, spaces and underscores are changed: "My_First Model.ipynb" gives "my-first-model".
// Other characters stay, and neighbouring separators are not merged, so "a _b" gives "a--b".
std::string notebook_slug(std::string_view notebook_name) {
  std::string slug = base::text::lower(file_stem(notebook_name));
  slug = base::text::replace_all(slug, " ", "-");
  return base::text::replace_all(slug, "_", "-");
}

fs::path init_kernel_metadata(const fs::path& folder, std::string_view notebook_name, std::string_view username,
                              const InitOptions& options) {
  base::Json meta = base::Json::object();
  meta["id"] = std::string(username) + "/" + notebook_slug(notebook_name);
  meta["title"] = file_stem(notebook_name);
  meta["code_file"] = std::string(notebook_name);
  meta["language"] = "python";
  meta["kernel_type"] = kernel_type_for(notebook_name).value_or("notebook");
  meta["is_private"] = true;
  meta["enable_gpu"] = options.gpu;
  meta["enable_tpu"] = false;
  meta["enable_internet"] = options.internet;
  meta["dataset_sources"] = base::Json::array();
  meta["competition_sources"] = base::Json::array();
  meta["kernel_sources"] = base::Json::array();
  meta["model_sources"] = base::Json::array();
  project::kernel_metadata::write(folder, meta);
  return project::kernel_metadata::path(folder);
}

fs::path update_kernel_metadata(const fs::path& folder, const MetadataUpdate& update) {
  // Starting from the stored object keeps the members this update does not name, also ones this
  // code knows nothing of.
  base::Json meta = project::kernel_metadata::read_object(folder);
  if (update.code_file) {
    meta["code_file"] = *update.code_file;
    // A name with another suffix leaves the stored kernel_type as it was.
    if (auto type = kernel_type_for(*update.code_file)) meta["kernel_type"] = *type;
  }
  if (update.title) meta["title"] = *update.title;
  if (update.gpu) meta["enable_gpu"] = *update.gpu;
  if (update.internet) meta["enable_internet"] = *update.internet;
  project::kernel_metadata::write(folder, meta);
  return project::kernel_metadata::path(folder);
}

// Returns the first problem found, so a caller may meet another after mending one. Nothing means
// no contradiction was found, which includes documents with too little in them to compare.
std::optional<std::string> metadata_incoherence(const base::Json& meta) {
  if (!meta.is_object()) throw base::TypeError("kernel-metadata.json does not hold a JSON object");
  const base::Json* id = present(meta, "id");
  if (!id || !project::truthy(*id)) {
    return "kernel-metadata.json has no 'id' — Kaggle needs '<username>/<slug>' to know which kernel this is.";
  }
  const base::Json* kernel_type = present(meta, "kernel_type");
  if (kernel_type && *kernel_type != "notebook" && *kernel_type != "script") {
    return "kernel_type is '" + project::py_str(*kernel_type) +
           "' — Kaggle accepts exactly 'notebook' or 'script' (case matters).";
  }
  const base::Json* code_file = present(meta, "code_file");
  if (!code_file || !project::truthy(*code_file)) return std::nullopt;
  if (!code_file->is_string()) throw base::TypeError("code_file in kernel-metadata.json is not text");
  const std::string& file = code_file->get_ref<const std::string&>();
  auto derived = kernel_type_for(file);
  if (!kernel_type || !derived) return std::nullopt;
  // Both sides are now "notebook" or "script", since other kernel types were turned away above. A
  // mismatch therefore has just two forms, and each message can name the stored type outright.
  if (*kernel_type != *derived) {
    if (*derived == "script") {
      return "code_file '" + file +
             "' is a Python script, but kernel_type says 'notebook' — Kaggle would try to parse it as notebook "
             "JSON and fail.";
    }
    return "code_file '" + file +
           "' is a notebook, but kernel_type says 'script' — Kaggle would run the raw notebook JSON as a Python "
           "script.";
  }
  const base::Json* language = present(meta, "language");
  // A missing or null language passes, and a notebook's language is not checked at all.
  if (*derived == "script" && language && *language != "python") {
    return "code_file '" + file + "' is a Python script, but language says '" + project::py_str(*language) +
           "' — Kaggle would hand the file to the wrong interpreter.";
  }
  return std::nullopt;
}

}  // namespace service

#include "project/kernel_metadata_edit.h"

#include "base/error.h"
#include "base/project_files.h"
#include "base/text.h"
#include "base/text_case.h"
#include "base/unicode.h"
#include "project/json_doc.h"
#include "project/kernel_metadata.h"

namespace project::kernel_metadata {

namespace {

std::string_view last_component(std::string_view name) {
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

size_t suffix_start(std::string_view component) {
  auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == component.size()) return component.size();
  return dot;
}

// What Kaggle takes in a kernel's slug.
bool slug_char(char32_t cp) { return (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') || cp == U'-'; }

/// Set to something: neither missing nor null.
bool given(const Written& value) { return value.present() && value.kind() != Written::Kind::null; }

}  // namespace

base::Json read_object(const fs::path& folder) {
  KernelMetadata metadata = read(folder);
  if (!metadata.is_object()) {
    throw base::TypeError(std::string(base::KERNEL_METADATA_FILE) + " does not hold a JSON object");
  }
  return metadata.document();
}

void write(const fs::path& folder, const base::Json& metadata) { save_document(path(folder), metadata); }

std::string file_stem(std::string_view name) {
  auto component = last_component(name);
  return std::string(component.substr(0, suffix_start(component)));
}

std::string file_suffix(std::string_view name) {
  auto component = last_component(name);
  return std::string(component.substr(suffix_start(component)));
}

std::optional<std::string> kernel_type_for(std::string_view name) {
  std::string suffix = base::text::lower(file_suffix(name));
  if (suffix == ".ipynb") return "notebook";
  if (suffix == ".py") return "script";
  return std::nullopt;
}

std::string notebook_slug(std::string_view notebook_name) {
  std::string slug;
  for (char32_t cp : base::text::decode(base::text::lower(file_stem(notebook_name)))) {
    slug += slug_char(cp) ? static_cast<char>(cp) : '-';
  }
  // A reference starts with a letter or digit.
  auto first = slug.find_first_not_of('-');
  return first == std::string::npos ? std::string() : slug.substr(first);
}

std::string title_slug(std::string_view title) {
  std::string slug;
  bool gap = false;
  for (char32_t cp : base::text::decode(title)) {
    if (cp == U'\'' || cp == U'\u2019' || base::unicode::is_combining_diacritic(cp)) continue;
    if (char letter = base::unicode::base_letter(cp)) {
      if (gap && !slug.empty()) slug += '-';
      slug += letter;
      gap = false;
    } else {
      gap = true;
    }
  }
  return slug;
}

fs::path init(const fs::path& folder, std::string_view notebook_name, std::string_view username,
                              const InitOptions& options) {
  const std::string slug = notebook_slug(notebook_name);
  if (slug.empty()) throw base::ValueError("'" + std::string(notebook_name) + "' gives no kernel slug");
  base::Json meta = base::Json::object();
  meta["id"] = std::string(username) + "/" + slug;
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
  write(folder, meta);
  return path(folder);
}

fs::path update(const fs::path& folder, const Update& update) {
  base::Json meta = read_object(folder);
  if (update.code_file) {
    meta["code_file"] = *update.code_file;
    if (auto type = kernel_type_for(*update.code_file)) meta["kernel_type"] = *type;
  }
  if (update.title) meta["title"] = *update.title;
  if (update.gpu) meta["enable_gpu"] = *update.gpu;
  if (update.internet) meta["enable_internet"] = *update.internet;
  write(folder, meta);
  return path(folder);
}

KernelMetadata set_gpu(const fs::path& folder, const KernelMetadata& meta, bool on) {
  base::Json changed = meta.document();
  changed["enable_gpu"] = on;
  write(folder, changed);
  return KernelMetadata(std::move(changed));
}

std::optional<std::string> incoherence(const KernelMetadata& meta) {
  if (!meta.is_object()) throw base::TypeError("kernel-metadata.json does not hold a JSON object");
  if (!meta.id().truth()) {
    return "kernel-metadata.json has no 'id' — Kaggle needs '<username>/<slug>' to know which kernel this is.";
  }
  const std::optional<std::string> kernel_type = meta.kernel_type().text();
  const bool typed = given(meta.kernel_type());
  if (typed && kernel_type != "notebook" && kernel_type != "script") {
    return "kernel_type is '" + meta.kernel_type().shown() +
           "' — Kaggle accepts exactly 'notebook' or 'script' (case matters).";
  }
  if (!meta.code_file().truth()) return std::nullopt;
  const std::optional<std::string> code_file = meta.code_file().text();
  if (!code_file) throw base::TypeError("code_file in kernel-metadata.json is not text");
  const std::string& file = *code_file;
  auto derived = kernel_type_for(file);
  if (!typed || !derived) return std::nullopt;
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
  const Written& language = meta.language();
  if (*derived == "script" && given(language) && language.text() != "python") {
    return "code_file '" + file + "' is a Python script, but language says '" + language.shown() +
           "' — Kaggle would hand the file to the wrong interpreter.";
  }
  return std::nullopt;
}

}  // namespace project::kernel_metadata

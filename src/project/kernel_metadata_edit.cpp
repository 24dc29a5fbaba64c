#include "project/kernel_metadata_edit.h"

#include <algorithm>

#include "base/error.h"
#include "base/icu.h"
#include "base/project_files.h"
#include "base/slugify.h"
#include "base/text.h"
#include "base/text_case.h"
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

// What parts the words of a title where it may be cut: what parts them in file names too.
bool word_gap(char32_t cp) { return cp == U'_' || cp == U'-' || cp == U'.' || base::text::is_space(cp); }

std::string first_code_points(const std::u32string& cps, std::size_t n) { return base::text::encode(cps.substr(0, n)); }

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

namespace {

// The title cut from the front of `stem`.
std::string title_cut(const std::string& stem) {
  const std::u32string cps = base::text::decode(stem);
  if (cps.size() <= base::KERNEL_NAME_MAX && base::slugify(stem).size() <= base::KERNEL_NAME_MAX) return stem;
  const std::size_t last = std::min(cps.size() - 1, base::KERNEL_NAME_MAX);
  auto slug_size = [&](std::size_t n) { return base::slugify(first_code_points(cps, n)).size(); };
  std::size_t cut = 0;
  for (std::size_t n = 1; n <= last; ++n) {
    if (word_gap(cps[n]) && !word_gap(cps[n - 1])) {
      const std::size_t size = slug_size(n);
      if (size >= base::KERNEL_NAME_MIN && size <= base::KERNEL_NAME_MAX) cut = n;
    }
  }
  if (cut == 0) {
    // One word runs over: cut inside it, never between a letter and its accents (a name from a
    // file system that keeps them decomposed has one after each accented letter). A symbol with
    // a reading ("€" reads "EUR") is as good a place as a letter.
    for (std::size_t n = 1; n <= last; ++n) {
      if (!word_gap(cps[n - 1]) && !base::icu::is_mark(cps[n]) && slug_size(n) <= base::KERNEL_NAME_MAX) cut = n;
    }
  }
  return first_code_points(cps, cut);
}

// `cps` without the words at its front that read as nothing, then without the characters at
// its front that read as nothing.
std::string without_unread_front(std::u32string cps) {
  auto reads = [](const std::u32string& part) { return !base::slugify(base::text::encode(part)).empty(); };
  std::size_t start = 0;
  while (start < cps.size()) {
    std::size_t end = start;
    while (end < cps.size() && !word_gap(cps[end])) ++end;
    while (end < cps.size() && word_gap(cps[end])) ++end;
    if (reads(cps.substr(start, end - start))) break;
    start = end;
  }
  while (start < cps.size() && !reads(cps.substr(start, 1))) ++start;
  return base::text::encode(cps.substr(start));
}

}  // namespace

std::string kernel_title(std::string_view notebook_name) {
  const std::string stem = file_stem(notebook_name);
  std::string title = title_cut(stem);
  // What the cut kept may read as nothing, or as too little for a slug, where the rest of the
  // name reads: the title is then cut from the name without its front that reads as nothing.
  const std::size_t kept = base::slugify(title).size();
  if (kept < base::KERNEL_NAME_MIN) {
    std::string rest = title_cut(without_unread_front(base::text::decode(stem)));
    if (base::slugify(rest).size() > kept) title = std::move(rest);
  }
  return title;
}

std::string notebook_slug(std::string_view notebook_name) { return base::slugify(kernel_title(notebook_name)); }

fs::path init(const fs::path& folder, std::string_view notebook_name, std::string_view username,
                              const InitOptions& options) {
  const std::string title = kernel_title(notebook_name);
  const std::string slug = base::slugify(title);
  if (slug.empty()) throw base::ValueError("'" + std::string(notebook_name) + "' gives no kernel slug");
  base::Json meta = base::Json::object();
  meta["id"] = std::string(username) + "/" + slug;
  meta["title"] = title;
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

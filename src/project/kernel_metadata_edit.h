// Making and changing a project's kernel-metadata.json, and the rules that go with it: the
// kernel type a code file implies, the slug a notebook's name gives, what makes a description
// unpushable. Finding and reading the file is project/kernel_metadata.h's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "project/kernel_metadata.h"

namespace project::kernel_metadata {

namespace fs = std::filesystem;

/// The folder's file as a document to change, which must be a JSON object: read's failures, and
/// base::TypeError otherwise.
base::Json read_object(const fs::path& folder);

/// Writes `metadata` in the project-file form (project::document_text), atomically, keeping
/// the file's permission bits.
void write(const fs::path& folder, const base::Json& metadata);

/// The kernel type a code file's name implies: "notebook" for ".ipynb", "script" for ".py"
/// (suffix compared lower-cased), nothing for any other suffix. Never fails.
std::optional<std::string> kernel_type_for(std::string_view name);

/// The last component's stem and suffix, as a path library splits them: the suffix runs from
/// the last "." that is neither the first nor the last character; otherwise it is empty.
std::string file_stem(std::string_view name);
std::string file_suffix(std::string_view name);

/// The slug a notebook's name gives, which Kaggle and tovrin's reference check both take: its
/// stem lower-cased (full Unicode), every code point but "a"-"z", "0"-"9" and "-" turned into
/// one "-", then the leading "-" dropped. Empty when the stem has no such letter or digit.
std::string notebook_slug(std::string_view notebook_name);

/// The slug Kaggle makes of a kernel's title, which a new kernel's id must match: accents taken
/// off the letters ("é" gives "e"), apostrophes dropped, lower case, every run of other
/// characters one "-", and no "-" at either end. Empty when the title has no letter or digit
/// that survives.
std::string title_slug(std::string_view title);

struct InitOptions {
  bool gpu = false;
  bool internet = true;
};

/// Writes a fresh <folder>/kernel-metadata.json (13 keys; whatever was there is replaced) and
/// returns its path. The folder must exist; write failures throw base::OsError, and a name that
/// gives no slug base::ValueError, with nothing written.
fs::path init(const fs::path& folder, std::string_view notebook_name, std::string_view username,
                              const InitOptions& options = {});

/// What a merge sets; a member left empty is not given, which is not the same as false or "".
struct Update {
  std::optional<std::string> code_file;
  std::optional<std::string> title;
  std::optional<bool> gpu;
  std::optional<bool> internet;
};

/// Sets only what `update` gives (a code file with a known suffix also sets kernel_type),
/// keeps every other key and its place, and rewrites the file whole; returns its path.
/// Throws base::OsError (ENOENT, "kernel-metadata.json not found in <folder>") when the file
/// is missing, base::JsonDecodeError / base::UnicodeDecodeError for a damaged file and
/// base::TypeError when it is not an object; nothing is written then.
fs::path update(const fs::path& folder, const Update& update = {});

/// `meta` (an object) with "enable_gpu" set to `on` (in its place, last when new), written whole
/// to the folder's file; returns what was written. Write failures throw base::OsError.
KernelMetadata set_gpu(const fs::path& folder, const KernelMetadata& meta, bool on);

/// The one reason a description cannot be pushed, or nothing when it can. Reads only its
/// argument. Throws base::TypeError for a file that is not an object or a code_file that is set
/// but not text.
std::optional<std::string> incoherence(const KernelMetadata& meta);

}  // namespace project::kernel_metadata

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

/// The title a new kernel gets from its code file's name: the name's stem, shortened when it is
/// longer than base::KERNEL_NAME_MAX code points or its slug (base::slugify, which can be longer than
/// the title: "数" reads "shu") is. The cut falls at the end of a word (words are parted by
/// blanks, "_", "-" and "."), keeping the most words whose title and slug fit and whose slug is
/// at least base::KERNEL_NAME_MIN long; where no end of a word gives that, inside the word that runs
/// over, after its last letter or digit that fits with its accents. When what the cut keeps
/// reads as nothing (no letter or digit), or gives a slug shorter than base::KERNEL_NAME_MIN, and the
/// stem without its front that reads as nothing (whole words first, then characters) gives a
/// longer one, the cut is made from that: "😀"×51 + " analysis" and "😀"×45 + " analysis_of_data"
/// give "analysis" and "analysis_of_data". Throws base::icu::Missing when a stem beyond ASCII
/// meets no ICU.
std::string kernel_title(std::string_view notebook_name);

/// The slug a new kernel gets from its code file's name: base::slugify of its kernel_title, so
/// the id is the one Kaggle makes of the title. Empty when nothing of the stem survives.
std::string notebook_slug(std::string_view notebook_name);

struct InitOptions {
  bool gpu = false;
  bool internet = true;
};

/// Writes a fresh <folder>/kernel-metadata.json (13 keys; whatever was there is replaced): the
/// id `username`/notebook_slug, the title kernel_title, the code file as named. Returns its
/// path. The folder must exist; write failures throw base::OsError, and a name that gives no
/// slug base::ValueError, with nothing written.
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

/// The one reason a description cannot be pushed, or nothing when it can. Reads only its
/// argument. Throws base::TypeError for a file that is not an object or a code_file that is set
/// but not text.
std::optional<std::string> incoherence(const KernelMetadata& meta);

}  // namespace project::kernel_metadata

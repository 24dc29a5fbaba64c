#include "service/datasets/upload.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "base/error.h"
#include "base/python_text.h"
#include "base/text.h"
#include "base/text_case.h"
#include "kaggle/errors.h"
#include "kaggle/refs.h"
#include "service/client_cache.h"
#include "service/datasets/folder.h"
#include "service/datasets/metadata.h"
#include "state/identity.h"

namespace service::datasets {

namespace fs = std::filesystem;


base::Json to_json(const FolderCensus& census) {
  return {{"files", census.files}, {"dirs", census.dirs}, {"bytes", census.bytes}};
}

FolderCensus dataset_census(const fs::path& local_path) {
  std::error_code ec;
  // The folder itself must be readable; an unreadable subfolder is only left out.
  fs::directory_iterator probe(local_path, ec);
  if (ec) base::throw_os_error("Cannot read " + local_path.string(), ec.value());
  fs::recursive_directory_iterator it(local_path, fs::directory_options::skip_permission_denied, ec), end;
  if (ec) base::throw_os_error("Cannot read " + local_path.string(), ec.value());
  std::int64_t files = 0, bytes = 0;
  std::set<std::string> dirs;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.filename() == DATASET_METADATA_FILE) continue;
    std::error_code kind;
    auto status = fs::status(path, kind);  // links followed; linked folders are not entered
    if (fs::is_directory(status)) {
      dirs.insert(path.lexically_relative(local_path).begin()->string());
    } else if (fs::is_regular_file(status)) {
      auto size = fs::file_size(path, kind);
      if (kind) continue;  // gone meanwhile
      ++files;
      bytes += static_cast<std::int64_t>(size);
    }
  }
  if (ec) base::throw_os_error("Cannot read " + local_path.string(), ec.value());
  return {files, {dirs.begin(), dirs.end()}, bytes};
}

std::string clean_slug(std::string_view slug) {
  return base::text::replace_all(base::text::replace_all(base::text::lower(slug), " ", "-"), "_", "-");
}

bool kaggle_takes_slug(std::string_view slug, bool new_dataset) {
  const bool chars = !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  return chars && (!new_dataset || (slug.size() >= NAME_MIN_CHARS && slug.size() <= NAME_MAX_CHARS));
}

bool kaggle_takes_title(std::string_view title) {
  // Characters as Kaggle counts them: code points, not bytes.
  const std::size_t n = base::text::valid_utf8(title) ? base::text::decode(title).size() : title.size();
  return n >= NAME_MIN_CHARS && n <= NAME_MAX_CHARS;
}

namespace detail {

std::optional<std::string> dataset_in_use(kaggle::Client& client, std::string_view slug) {
  auto user = client.get_config_value("username");
  if (!user || user->empty()) throw base::ValueError("Kaggle's client did not name the signed-in user");
  // Only a ref Kaggle could hold is ever sent.
  if (!kaggle::is_ref_part(*user) || !kaggle::is_ref_part(slug)) {
    throw base::ValueError("Invalid dataset slug " + base::python::repr(slug));
  }
  const std::string ref = *user + "/" + std::string(slug);
  try {
    client.dataset_status(ref);
  } catch (const kaggle::HttpError& e) {
    if (e.status() == 401 || e.status() == 403) throw;
    return std::nullopt;
  }
  return ref;
}

std::string upload_local_dataset(kaggle::Client& client, const fs::path& local_path, std::string_view slug,
                                 const UploadOptions& options) {
  auto user = client.get_config_value("username");
  if (!user || user->empty()) throw base::ValueError("Kaggle's client did not name the signed-in user");
  const std::string clean = clean_slug(slug);
  // The ref names the folder's description and the request; a slug that could reach past
  // "owner/slug" (a "/", "..") is refused before anything is written.
  if (!kaggle::is_ref_part(*user) || !kaggle::is_ref_part(clean)) {
    throw base::ValueError("Invalid dataset slug " + base::python::repr(slug) +
                           ": use letters, digits, blanks, '.', '_' and '-', starting with a letter or digit");
  }
  const std::string ref = *user + "/" + clean;
  const std::string title = options.title && !options.title->empty() ? *options.title : clean;

  MetadataPlacement placement(local_path, dataset_metadata_text(title, ref));
  try {
    if (options.update) {
      dataset_create_version(client, local_path, options.version_note, /*delete_old_versions=*/false,
                             options.withheld);
    } else {
      dataset_create_new(client, local_path, /*is_public=*/false, options.withheld);
    }
  } catch (...) {
    // The folder goes back first; a failure to put the user's file back replaces the upload's.
    placement.restore();
    throw;
  }
  placement.restore();
  return ref;
}

}  // namespace detail

std::string upload_local_dataset(const fs::path& local_path, std::string_view slug, const UploadOptions& options) {
  return detail::upload_local_dataset(*get_client(), local_path, slug, options);
}

std::optional<std::string> dataset_in_use(std::string_view slug) { return detail::dataset_in_use(*get_client(), slug); }

}  // namespace service::datasets

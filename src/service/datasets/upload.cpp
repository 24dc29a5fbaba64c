#include "service/datasets/upload.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "base/error.h"
#include "base/python_text.h"
#include "base/text.h"
#include "base/text_case.h"
#include "kaggle/refs.h"
#include "service/client_cache.h"
#include "service/datasets/answer.h"
#include "service/datasets/folder.h"
#include "service/datasets/metadata.h"
#include "service/datasets/refs.h"
#include "service/failures.h"
#include "state/identity.h"

namespace service::datasets {

namespace fs = std::filesystem;


base::Json to_json(const FolderCensus& census) {
  return {{"files", census.files}, {"dirs", census.dirs}, {"bytes", census.bytes}};
}

FolderCensus dataset_census(const fs::path& local_path, const std::vector<fs::path>& withheld) {
  return count_sent(local_path, withheld);
}

std::string clean_slug(std::string_view slug) {
  return base::text::replace_all(base::text::replace_all(base::text::lower(slug), " ", "-"), "_", "-");
}

bool kaggle_takes_slug(std::string_view slug, bool new_dataset) {
  const bool chars = !slug.empty() && std::all_of(slug.begin(), slug.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
  // Kaggle makes slugs with no "-" at either end, and a ref part must start with a letter or digit.
  const bool edges = chars && slug.front() != '-' && slug.back() != '-';
  return edges && (!new_dataset || (slug.size() >= NAME_MIN_CHARS && slug.size() <= NAME_MAX_CHARS));
}

bool kaggle_takes_title(std::string_view title) {
  // Characters as Kaggle counts them: code points, not bytes.
  const std::size_t n = base::text::valid_utf8(title) ? base::text::decode(title).size() : title.size();
  return n >= NAME_MIN_CHARS && n <= NAME_MAX_CHARS;
}

namespace detail {

std::string signed_in_user(kaggle::Client& client) {
  auto user = client.get_config_value("username");
  if (!user || user->empty()) throw base::ValueError("Kaggle's client did not name the signed-in user");
  return *user;
}

std::optional<std::string> dataset_in_use(kaggle::Client& client, std::string_view slug) {
  const std::string user = signed_in_user(client);
  // Only a ref Kaggle could hold is ever sent.
  if (!kaggle::is_ref_part(user) || !kaggle::is_ref_part(slug)) {
    throw base::ValueError("Invalid dataset slug " + base::python::repr(slug));
  }
  const std::string ref = user + "/" + std::string(slug);
  if (!unless_not_found([&] { return client.dataset_status(ref); })) return std::nullopt;
  return ref;
}

std::optional<std::string> dataset_on_kaggle(kaggle::Client& client, std::string_view ref) {
  // Kaggle's refs are lower-case: a hand-made record in capitals is asked about as Kaggle spells it.
  const std::string asked = base::text::lower_ascii(require_dataset_ref(ref).owner_slug());
  const auto named = unless_not_found([&] { return client.dataset_view(asked).ref; });
  if (!named) return std::nullopt;
  // The answer names the dataset in Kaggle's own spelling.
  const auto parsed = split_dataset_ref(*named);
  if (parsed && !parsed->version && base::text::lower_ascii(parsed->owner_slug()) == asked) {
    return parsed->owner_slug();
  }
  return asked;
}

std::string upload_local_dataset(kaggle::Client& client, const fs::path& local_path, std::string_view slug,
                                 const UploadOptions& options) {
  const std::string user = signed_in_user(client);
  // A version goes to the owner's dataset, whoever is signed in; a new dataset is the user's.
  const std::string owner = options.update && options.owner && !options.owner->empty() ? *options.owner : user;
  const std::string clean = clean_slug(slug);
  // The ref names the folder's description and the request; a slug that could reach past
  // "owner/slug" (a "/", "..") is refused before anything is written.
  if (!kaggle::is_ref_part(owner) || !kaggle::is_ref_part(clean)) {
    throw base::ValueError("Invalid dataset slug " + base::python::repr(slug) +
                           ": use letters, digits, blanks, '.', '_' and '-', starting with a letter or digit");
  }
  const std::string ref = owner + "/" + clean;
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

std::string signed_in_user() { return detail::signed_in_user(*get_client()); }

std::optional<std::string> dataset_on_kaggle(std::string_view ref) {
  require_dataset_ref(ref);  // refused before any sign-in
  return detail::dataset_on_kaggle(*get_client(), ref);
}

}  // namespace service::datasets

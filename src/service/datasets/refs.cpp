#include "service/datasets/refs.h"

#include <cstddef>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/text_case.h"
#include "kaggle/refs.h"
#include "service/client_cache.h"
#include "service/datasets/answer.h"

namespace service::datasets {

namespace {

/// The most digits a version may have: Kaggle numbers its versions in 32 bits, and the client
/// sends nothing longer.
constexpr std::size_t VERSION_DIGITS = 9;

/// The version number `text` names without its leading zeros ("007" is "7"), or nothing when
/// it is not ASCII digits, too long to be one of Kaggle's, or 0: Kaggle numbers versions from 1.
std::optional<std::string> version_number(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  const auto first = text.find_first_not_of('0');
  if (first == std::string_view::npos || text.size() - first > VERSION_DIGITS) return std::nullopt;
  return std::string(text.substr(first));
}

// What Kaggle is asked about: "owner/slug" of a parsed ref (the version dropped), else nothing.
std::optional<std::string> dataset_probe(std::string_view ref) {
  if (auto parsed = split_dataset_ref(ref)) return parsed->owner_slug();
  return std::nullopt;
}

}  // namespace

std::optional<DatasetRef> split_dataset_ref(std::string_view ref) {
  auto parts = base::text::split(base::text::strip(ref), "/");
  DatasetRef out;
  std::optional<std::string> version;
  if (parts.size() == 4 && parts[2] == "versions") {
    version = parts[3];
  } else if (parts.size() == 3) {
    version = parts[2];
  } else if (parts.size() != 2) {
    return std::nullopt;
  }
  out = {parts[0], parts[1], std::nullopt};
  if (!kaggle::is_ref_part(out.owner) || !kaggle::is_ref_part(out.slug)) return std::nullopt;
  if (version) {
    out.version = version_number(*version);
    if (!out.version) return std::nullopt;
  }
  return out;
}

std::string dataset_mount_slug(std::string_view ref) {
  if (auto parsed = split_dataset_ref(ref)) return parsed->slug;
  return kaggle::last_ref_part(ref);
}

MountPaths dataset_mount_paths(std::string_view ref) {
  const std::string input = "/kaggle/input/";
  MountPaths paths{std::nullopt, input};
  paths.older.append(dataset_mount_slug(ref)).append("/");
  if (auto parsed = split_dataset_ref(ref)) {
    std::string current = input;
    current.append("datasets/").append(parsed->owner).append("/").append(parsed->slug).append("/");
    paths.current = std::move(current);
  }
  return paths;
}

DatasetRef require_dataset_ref(std::string_view ref) {
  if (auto parsed = split_dataset_ref(ref)) return *parsed;
  throw kaggle::invalid_ref("dataset", base::text::strip(ref));
}

namespace detail {

bool dataset_exists(kaggle::Client& client, std::string_view ref) { return visible_dataset_ref(client, ref).has_value(); }

DatasetRef spelled_by_kaggle(kaggle::Client& client, const DatasetRef& ref) {
  // The view, not the status request: Kaggle answers the status to the dataset's owner only,
  // so someone else's public dataset would read as missing.
  // Kaggle finds a dataset whatever the case of the ref, and names it in its own spelling.
  auto named = split_dataset_ref(client.dataset_view(ref.owner_slug()).ref);
  if (!named || named->version || base::text::lower_ascii(named->owner_slug()) != base::text::lower_ascii(ref.owner_slug())) {
    return ref;
  }
  return {named->owner, named->slug, ref.version};
}

std::optional<std::string> visible_dataset_ref(kaggle::Client& client, std::string_view ref) {
  // A text that is not a reference never becomes part of a request: Kaggle cannot hold it.
  auto parsed = split_dataset_ref(ref);
  if (!parsed) return std::nullopt;
  const auto spelled = unless_not_found([&] { return spelled_by_kaggle(client, *parsed); });
  if (!spelled) return std::nullopt;
  return spelled->owner_slug();
}

}  // namespace detail

bool dataset_exists(std::string_view ref) {
  if (!dataset_probe(ref)) return false;  // no sign-in for a text Kaggle is never asked about
  return detail::dataset_exists(*get_client(), ref);
}

std::optional<std::string> visible_dataset_ref(std::string_view ref) {
  if (!dataset_probe(ref)) return std::nullopt;
  return detail::visible_dataset_ref(*get_client(), ref);
}

DatasetRef spelled_by_kaggle(const DatasetRef& ref) { return detail::spelled_by_kaggle(*get_client(), ref); }

namespace detail {

std::optional<std::string> dataset_processing_status(kaggle::Client& client, std::string_view ref) {
  auto probe = require_dataset_ref(ref).owner_slug();
  const auto answer = unless_not_found([&] { return client.dataset_status(probe); });
  if (!answer) return std::nullopt;
  auto word = base::text::lower(base::text::strip(*answer));
  return word.empty() ? "unknown" : word;
}

}  // namespace detail

std::optional<std::string> dataset_processing_status(std::string_view ref) {
  require_dataset_ref(ref);  // refused before any sign-in
  return detail::dataset_processing_status(*get_client(), ref);
}

DatasetState classify_dataset_state(const std::optional<std::string>& word) {
  if (!word) return DatasetState::Missing;
  if (*word == "ready") return DatasetState::Ready;
  if (*word == "failed" || *word == "deleted") return DatasetState::Failed;
  // Kaggle's words for the steps before "ready"; "unknown" is an answer that named no step,
  // which Kaggle's own default (the first step) would be.
  static constexpr std::string_view STEPS[] = {
      "not_yet_persisted",           "blobs_received", "blobs_decompressed", "blobs_copied_to_sds",
      "individual_blobs_compressed", "reprocessing",   "unknown",
  };
  for (const auto step : STEPS) {
    if (*word == step) return DatasetState::Processing;
  }
  return DatasetState::Unknown;
}

}  // namespace service::datasets

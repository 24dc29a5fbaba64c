// Dataset references: parsing, the folder a run mounts a dataset under, and what Kaggle says
// about a dataset (whether it is visible, its processing state).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kaggle/client.h"

namespace service::datasets {

/// A parsed dataset reference. `version` is a version number as text, without leading zeros.
struct DatasetRef {
  std::string owner;
  std::string slug;
  std::optional<std::string> version;

  /// "owner/slug", without the version.
  std::string owner_slug() const { return owner + "/" + slug; }
  /// "owner/slug", then "/versions/N" for a version: the one way a ref is written down.
  std::string text() const { return version ? owner_slug() + "/versions/" + *version : owner_slug(); }
  bool operator==(const DatasetRef&) const = default;
};

/// Reads a dataset reference, as every command reads one: "owner/slug", "owner/slug/N" or
/// "owner/slug/versions/N" (blanks around the text are ignored; owner and slug each an ASCII
/// letter or digit followed by letters, digits, ".", "_", "-"; N a number from 1 of at most 9
/// ASCII digits once its leading zeros are dropped). Nothing for any other text (a trailing "/", a URL, an empty
/// part); never fails.
std::optional<DatasetRef> split_dataset_ref(std::string_view ref);

/// The parsed ref; base::ValueError "Invalid dataset reference '<text>': expected owner/slug"
/// for a text that is not one. For every ref that becomes part of a request or a path.
DatasetRef require_dataset_ref(std::string_view ref);

/// The folder under /kaggle/input/ where a run sees the dataset: the slug of a parsed ref, else
/// the last "/" part of the text once trailing "/" are removed. Never fails.
std::string dataset_mount_slug(std::string_view ref);

/// Where a run finds the dataset: current sessions at "/kaggle/input/datasets/<owner>/<slug>/"
/// (nothing for a text that does not parse), older ones at "/kaggle/input/<mount slug>/".
struct MountPaths {
  std::optional<std::string> current;
  std::string older;

  bool operator==(const MountPaths&) const = default;
};

/// The folders a run sees the dataset in. Never fails.
MountPaths dataset_mount_paths(std::string_view ref);

/// Whether the signed-in account can see the dataset (its own, or anyone's public one). A ref
/// that does not parse is never sent to Kaggle and answers false. One view request (the status
/// request answers the owner only), read by its status (unless_not_found): an answer means
/// yes, Kaggle's 404 no; a refused sign-in ends as SignInRefused, and every other failure
/// passes through: it says nothing of whether the dataset is there.
bool dataset_exists(std::string_view ref);

/// The same check, with Kaggle's own spelling of the dataset: its view answer's "owner/slug"
/// when that names the ref's owner/slug in any case, else the ref's owner/slug as given (an
/// answer naming no such ref). Nothing when dataset_exists would answer false; its failures
/// pass through alike.
std::optional<std::string> visible_dataset_ref(std::string_view ref);

/// `ref` with its owner and slug as Kaggle spells the dataset in its answer to a view request,
/// when that names it in any case; as given when the answer names something else. Every
/// failure of the request passes through, a dataset this account cannot see included.
DatasetRef spelled_by_kaggle(const DatasetRef& ref);

/// Kaggle's word for the dataset's state, trimmed and lower-cased: "ready", Kaggle's own word
/// while it is processing, "unknown" for an empty answer; nothing when Kaggle answers 404: the
/// dataset is not there for this account (kept apart from any word, so a word of Kaggle's can
/// never read as not found). A ref that does not parse throws base::ValueError without asking;
/// the answer is read as unless_not_found reads it, and every other failure passes through.
std::optional<std::string> dataset_processing_status(std::string_view ref);

/// How a caller should read a processing word.
enum class DatasetState {
  Ready,       ///< "ready"
  Missing,     ///< no word: not visible to this account
  Failed,      ///< "failed" or "deleted": Kaggle gave up on it; waiting will not help
  Processing,  ///< one of Kaggle's words for a dataset still being unpacked
  Unknown,     ///< a word Kaggle's states do not hold: nothing says it is, or will be, ready
};

/// The kind of an answer from dataset_processing_status.
DatasetState classify_dataset_state(const std::optional<std::string>& word);

namespace detail {

bool dataset_exists(kaggle::Client& client, std::string_view ref);
std::optional<std::string> visible_dataset_ref(kaggle::Client& client, std::string_view ref);
DatasetRef spelled_by_kaggle(kaggle::Client& client, const DatasetRef& ref);
std::optional<std::string> dataset_processing_status(kaggle::Client& client, std::string_view ref);

}  // namespace detail

}  // namespace service::datasets

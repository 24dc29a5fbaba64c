#include "service/push.h"

#include <utility>
#include <vector>

#include "base/exit.h"
#include "base/text.h"
#include "kaggle/client.h"
#include "project/json_doc.h"
#include "project/kernel_metadata.h"
#include "service/client_cache.h"
#include "service/fields.h"

namespace service {

namespace {

struct InvalidList {
  std::string_view snake;
  std::string_view camel;
  std::string_view label;
};

// Refused entries are read under both spellings: Kaggle's wire answer writes them in camelCase,
// and missing them would report a push whose sources were refused as accepted.
constexpr InvalidList INVALID_LISTS[] = {
    {"invalid_dataset_sources", "invalidDatasetSources", "dataset"},
    {"invalid_kernel_sources", "invalidKernelSources", "notebook"},
    {"invalid_competition_sources", "invalidCompetitionSources", "competition"},
    {"invalid_model_sources", "invalidModelSources", "model"},
    {"invalid_tags", "invalidTags", "tag"},
};

std::string text_of(const base::Json& value) { return project::py_str(value); }

std::vector<std::string> invalid_entries(const base::Json& answer) {
  std::vector<std::string> out;
  for (const auto& list : INVALID_LISTS) {
    base::Json entries = sdk(answer, {list.snake, list.camel});
    if (!project::truthy(entries)) continue;
    if (!entries.is_array()) entries = base::Json::array({entries});
    for (const auto& entry : entries) out.push_back(std::string(list.label) + ": " + text_of(entry));
  }
  return out;
}

}  // namespace

base::Json to_json(const PushRecord& r) {
  return {{"ref", r.ref},
          {"folder", r.folder},
          {"version", or_null(r.version)},
          {"url", or_null(r.url)}};
}

namespace detail {

std::optional<std::string> push_rejection(const base::Json& answer) {
  base::Json error = sdk(answer, {"error"}, "");
  std::string error_text = project::truthy(error) ? text_of(error) : "";
  auto invalid = invalid_entries(answer);
  if (error_text.empty() && invalid.empty()) return std::nullopt;
  std::vector<std::string> details;
  if (auto trimmed = base::text::strip(error_text); !trimmed.empty()) details.push_back(trimmed);
  for (const auto& entry : invalid) details.push_back("invalid " + entry);
  return "❌  Kaggle rejected the push.\n    " + base::text::join(details, "\n    ") +
         "\n    Nothing was started; fix the above and push again.";
}

PushRecord push_record(const base::Json& answer, const fs::path& folder, const base::Json& metadata_id) {
  PushRecord record;
  base::Json ref = sdk(answer, {"ref"});
  if (project::truthy(ref)) {
    record.ref = text_of(ref);
  } else if (!metadata_id.is_null()) {
    record.ref = text_of(metadata_id);
  }
  record.folder = folder.string();
  base::Json version = sdk(answer, {"version_number", "versionNumber"});
  if (version.is_number_integer()) {
    record.version = version.get<std::int64_t>();
  } else if (version.is_string()) {
    record.version = base::text::parse_int(version.get<std::string>());
  }
  base::Json url = sdk(answer, {"url"});
  if (!url.is_null()) record.url = text_of(url);
  return record;
}

}  // namespace detail

PushRecord push_kernel(const fs::path& folder) {
  // Read first: once Kaggle has started a run, nothing local may fail the push.
  const base::Json metadata = project::kernel_metadata::read(folder);
  const base::Json* id = base::json::find(metadata, "id");
  const base::Json metadata_id = id ? *id : base::Json();

  auto answer = with_client([&](kaggle::Client& client) { return client.kernels_push(folder); });
  if (auto rejection = detail::push_rejection(answer.raw)) throw base::ProcessExit(*rejection);
  return detail::push_record(answer.raw, folder, metadata_id);
}

}  // namespace service

// Pushing a project folder to Kaggle as a new version of its kernel, which starts a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"

namespace service {

namespace fs = std::filesystem;

/// What an accepted push sent.
struct PushRecord {
  /// The reference Kaggle answered with (the one to watch), else the metadata's "id".
  std::string ref;
  std::string folder;  ///< the folder as the caller passed it
  std::optional<std::int64_t> version;
  std::optional<std::string> url;

  bool operator==(const PushRecord&) const = default;
};

/// {"ref", "folder", "version", "url"} in that order, null for nothing.
base::Json to_json(const PushRecord& record);

/// Pushes `folder` (its kernel-metadata.json and the code file it names). The metadata is
/// read before anything is sent, so a push that started a run never fails afterwards on it.
/// A push whose answer reports any problem ends the command (base::ProcessExit) with the
/// rejection message; other failures of the client reach the caller.
PushRecord push_kernel(const fs::path& folder);

namespace detail {

/// The rejection message for a push answer (either generation's field names), or nothing when
/// the answer reports no problem.
std::optional<std::string> push_rejection(const base::Json& answer);

/// The record of an accepted push from its answer and the metadata's "id".
PushRecord push_record(const base::Json& answer, const fs::path& folder, const base::Json& metadata_id);

}  // namespace detail

}  // namespace service

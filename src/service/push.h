// Pushing a project folder to Kaggle as a new version of its kernel, which starts a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "kaggle/types.h"
#include "project/kernel_metadata.h"
#include "service/failures.h"

namespace service {

namespace fs = std::filesystem;

/// What an accepted push sent.
struct PushRecord {
  /// The reference Kaggle answered with (the one to watch), else the one the push was sent to.
  std::string ref;
  std::string folder;  ///< the folder as the caller passed it
  std::optional<std::int64_t> version;
  std::optional<std::string> url;

  bool operator==(const PushRecord&) const = default;
};

/// {"ref", "folder", "version", "url"} in that order, null for nothing.
base::Json to_json(const PushRecord& record);

/// Pushes `folder` with `metadata`, its kernel-metadata.json as the caller read it, whose values
/// go as the user wrote them: the request (with the code file it names) is built and checked
/// before anything is sent, so a push that started a run never fails afterwards on a local
/// file. A push whose answer reports any problem ends the command (PushRejected); other
/// failures of the client reach the caller.
PushRecord push_kernel(const fs::path& folder, const project::KernelMetadata& metadata);

namespace detail {

/// What a push answer refused, or nothing when it reports no problem.
std::optional<PushRejected> push_rejection(const kaggle::KernelPushResponse& answer);

/// The record of an accepted push; `sent_ref` (the reference the request named) when Kaggle
/// answered with none.
PushRecord push_record(const kaggle::KernelPushResponse& answer, const fs::path& folder, const std::string& sent_ref);

}  // namespace detail

}  // namespace service

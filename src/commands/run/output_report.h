// Where a run's outputs land locally and how a download is reported, shared by `pull` and the
// execute pipeline so both say the same thing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace commands {

/// The folder a pull for `kernel_ref` writes into: a non-empty `override` exactly as named
/// ("~" expanded, absolute, links resolved; no per-kernel folder added), else the per-kernel
/// output folder of the settings (`<project>/output` when the setting is "project").
std::filesystem::path output_path(const std::string& kernel_ref, const std::optional<std::string>& override,
                                  const std::optional<std::filesystem::path>& project = std::nullopt);

/// Reports a download: in JSON mode first the envelope {"output_dir", "files", "count", and
/// `extra`'s keys} under `command` (when given, also for no files); then `empty_message` as a
/// warning when there are no files, else "{n} file(s) →  {out_path}" and one muted line per
/// file, named relative to `out_path`.
void report_output_files(const std::vector<std::string>& files, const std::filesystem::path& out_path,
                         std::string_view empty_message, const std::optional<std::string>& command = std::nullopt,
                         const base::Json& extra = base::Json::object());

}  // namespace commands

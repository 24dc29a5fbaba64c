// Where a run's outputs land locally and how a download is reported, shared by `pull` and the
// execute pipeline so both say the same thing.
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kaggle/types.h"
#include "service/outputs.h"

namespace commands {

/// The folder a pull for `kernel_ref` writes into: a non-empty `override` exactly as named
/// ("~" expanded, absolute, links resolved; no per-kernel folder added), else the per-kernel
/// output folder of the settings (`<project>/output` when the setting is "project").
std::filesystem::path output_path(const std::string& kernel_ref, const std::optional<std::string>& override,
                                  const std::optional<std::filesystem::path>& project = std::nullopt);

/// The globs a filtered pull was given.
struct OutputFilters {
  std::vector<std::string> only;
  std::vector<std::string> exclude;

  bool operator==(const OutputFilters&) const = default;
};

/// A download of a run's outputs.
struct Download {
  std::filesystem::path output_dir;
  std::vector<std::string> files;  ///< the files written, as path texts
  std::string ref;
  std::optional<OutputFilters> filters;      ///< a filtered pull's globs
  std::optional<std::size_t> skipped_count;  ///< the files the filter left on Kaggle, when counted
  std::vector<kaggle::FailedOutput> failed;  ///< the files that did not come down
  /// What ended the listing before its end, once the download is reported: a refused sign-in,
  /// which ends the command as such, or a failure of a later page; then nothing more is asked of
  /// Kaggle.
  std::exception_ptr ending;
  /// No answer tied the files to the run that was pushed (execute): Kaggle's may be another run's.
  bool unconfirmed = false;

  /// True when every file came and nothing ends the command.
  bool complete() const { return failed.empty() && !ending; }
  bool operator==(const Download&) const = default;
};

/// Downloads the outputs of `ref` into `output_dir` (service::pull_output with `filter`) under the
/// spinner "Downloading output files…": what came and, when some files did not, those too.
Download download_outputs(const std::string& ref, const std::filesystem::path& output_dir,
                          const service::OutputFilterOptions& filter = {});

/// {"output_dir", "files", "count", "ref", then "filters" {"only", "exclude"},
/// "skipped_count" when set, "failed" [{"path", "reason"}] when a file did not come down, and
/// "run_confirmed" false when unconfirmed}, in this order.
base::Json to_json(const Download& download);

/// Reports a download: `empty_message` as a warning when no file came, none failed and the
/// listing was not cut short, else
/// "{n} file(s) →  {output_dir}" and one muted line per file that came, named relative to the
/// folder. The JSON document waits for the command's end (finish_download).
void report_output_files(const Download& download, std::string_view empty_message);

/// Fetches the kernel source with `step` after a download. Files of it the disk had no room for
/// (service::OutputsIncomplete) join the download's failed files, and the command goes on to
/// their ending. When files already failed, the command's ending is theirs: an ordinary failure
/// of `step` is told where it happens in one error line, "Kernel source not downloaded —
/// {failure}", and the command goes on to that ending. Otherwise an ordinary failure of `step` ends the command as it is, its report the
/// command's one document. A refused sign-in there ends the command as such, once the download's
/// document (under `command`, "ok" false) is written and the failed files are named.
void source_after_download(Download& download, const std::function<void()>& step, const std::string& command);

/// The end of a command that downloaded: in JSON mode the command's one document, the
/// download's payload under `command`, "ok" false unless it is complete (also for no files);
/// then, when files did not come down, names them on standard error ("{n} file(s) could not be
/// downloaded:" as an error, then one muted line per file with its reason). A listing cut short
/// by an ordinary failure is then one error line, "Output listing cut short — {failure}", and
/// status 1; any other ending is thrown. Else returns the status: 0 when every file came, 1 when
/// not.
int finish_download(const Download& download, const std::string& command);

}  // namespace commands

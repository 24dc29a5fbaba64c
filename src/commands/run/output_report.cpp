#include "commands/run/output_report.h"

#include "base/env.h"
#include "base/exit.h"
#include "base/path.h"
#include "commands/display_name.h"
#include "service/failures.h"
#include "service/kaggle_text.h"
#include "state/paths.h"
#include "ui/json.h"
#include "ui/messages.h"
#include "ui/output.h"
#include "ui/questions.h"
#include "ui/spinner.h"

namespace commands {

std::filesystem::path output_path(const std::string& kernel_ref, const std::optional<std::string>& override,
                                  const std::optional<std::filesystem::path>& project) {
  // The user named a folder and means that very folder.
  if (override && !override->empty()) return base::path::resolve(base::env::expand_user(*override));
  std::optional<std::string> project_text;
  if (project) project_text = project->string();
  return state::paths::kernel_output_dir(kernel_ref, project_text);
}

base::Json to_json(const Download& download) {
  // The files' names are Kaggle's: shown without a credential or a token in them.
  const service::KaggleText text;
  base::Json out = base::Json::object();
  out["output_dir"] = download.output_dir.string();
  out["files"] = base::Json::array();
  for (const auto& file : download.files) out["files"].push_back(text.masked(file));
  out["count"] = download.files.size();
  out["ref"] = download.ref;
  if (const auto& filters = download.filters) out["filters"] = {{"only", filters->only}, {"exclude", filters->exclude}};
  if (download.skipped_count) out["skipped_count"] = *download.skipped_count;
  if (!download.failed.empty()) {
    base::Json failed = base::Json::array();
    for (const auto& f : download.failed) {
      failed.push_back({{"path", text.masked(f.target.string())}, {"reason", text.masked(f.reason)}});
    }
    out["failed"] = std::move(failed);
  }
  if (download.unconfirmed) out["run_confirmed"] = false;
  return out;
}

Download download_outputs(const std::string& ref, const std::filesystem::path& output_dir,
                          const service::OutputFilterOptions& filter) {
  Download download{.output_dir = output_dir, .files = {}, .ref = ref};
  ui::Spinner spinner("Downloading output files…");
  try {
    download.files = service::pull_output(ref, output_dir, filter);
  } catch (const service::OutputsIncomplete& incomplete) {
    download.files = incomplete.files();
    download.failed = incomplete.failed();
    download.ending = incomplete.ending();
  }
  return download;
}

void report_output_files(const Download& download, std::string_view empty_message) {
  const std::vector<std::string>& files = download.files;
  if (files.empty() && download.failed.empty()) {
    if (!download.ending) ui::warn(empty_message);  // a listing cut short may have had more
    return;
  }
  if (files.empty()) return;
  ui::ok(std::to_string(files.size()) + " file(s) →  " + download.output_dir.string());
  const service::KaggleText text;
  for (const auto& file : files) ui::dim("    " + text.shown(display_name(file, download.output_dir)));
}

namespace {

/// The download's document, written once the command's ending is known, then the files that
/// failed.
void end_download(const Download& download, const std::string& command, bool ok) {
  ui::data(to_json(download), {.command = command, .ok = ok});
  if (download.failed.empty()) return;
  ui::error(std::to_string(download.failed.size()) + " file(s) could not be downloaded:");
  const service::KaggleText text;
  for (const auto& f : download.failed) {
    ui::note("    " + text.shown(display_name(f.target, download.output_dir)) + "  (" +
             text.shown(f.reason, ui::standard_error()) + ")");
  }
}

}  // namespace

void source_after_download(Download& download, const std::function<void()>& step, const std::string& command) {
  try {
    step();
  } catch (const service::OutputsIncomplete& incomplete) {
    // Files of the source the disk had no room for fail as the outputs do, named with them.
    download.failed.insert(download.failed.end(), incomplete.failed().begin(), incomplete.failed().end());
  } catch (const std::exception& e) {
    if (download.failed.empty()) throw;  // its report is the command's one document
    ui::error("Kernel source not downloaded — " + ui::one_line(e));
  } catch (const service::Failure&) {
    end_download(download, command, false);  // a refused sign-in ends the command: all else first
    throw;
  }
}

int finish_download(const Download& download, const std::string& command) {
  end_download(download, command, download.complete());
  if (download.ending) {
    try {
      std::rethrow_exception(download.ending);
    } catch (const std::exception& e) {
      // A listing cut short ends the pull as a failed file does: what came is told above.
      ui::error("Output listing cut short — " + ui::one_line(e));
      return base::EXIT_FAILED;
    }
  }
  return download.failed.empty() ? base::EXIT_OK : base::EXIT_FAILED;
}

}  // namespace commands

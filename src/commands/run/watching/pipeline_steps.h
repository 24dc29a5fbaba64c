// Steps of the execute pipeline kept out of its main flow: bringing a notebook into the
// project, repairing a notebook a killed run left, the banner and the push under the tracker.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "commands/run/runtime_choice.h"
#include "commands/run/watching/run_version.h"
#include "project/kernel_metadata.h"
#include "project/notebook/project_lock.h"

namespace commands::watching {

namespace fs = std::filesystem;

/// Refuses (require_utf8_name), before anything is written, a notebook or script whose name is
/// not UTF-8 when the project would take it under that name: its metadata names no code file.
void require_utf8_code_file(const fs::path& project, const project::KernelMetadata& meta, const std::string& notebook);

/// Copies the named notebook or script over the project's code file (contents, time and
/// permission bits) unless it is that file. A missing file, or one of another kind than the
/// project runs, is refused with status 1 before anything is copied.
void copy_in(const fs::path& project, const project::KernelMetadata& meta, const std::string& notebook);

/// How long a run waits for another run of the same project to finish its push window.
inline constexpr double PROJECT_WAIT_SECONDS = 5;

/// Holds `project` for this run alone, waiting up to PROJECT_WAIT_SECONDS (on `clock`) while
/// another run has it; when that run still does, refuses with status 1, naming the folder,
/// before anything is written. Take it before the repair below and keep it to the restore.
project::notebook::ProjectLock hold_project(const fs::path& project, base::Clock& clock);

/// Refuses in one line (status 1), before anything is written, a notebook whose folder is too
/// deep for the copy a run keeps beside it while the tracker is in it.
void require_undo_room(const fs::path& project, const project::KernelMetadata& meta);

/// Puts back a code file that an earlier run, stopped outright, left with the tracker in it,
/// and takes out a tracker cell no undo copy explains. Call it holding the project.
void repair_leftover_tracker(const fs::path& project, const project::KernelMetadata& meta);

/// repair_leftover_tracker for the notebook at `notebook`, whatever describes it, saying what
/// was done. Throws base::OsError when the repair cannot be written.
void repair_notebook(const fs::path& notebook);

struct Banner {
  std::string title;
  std::string kernel_ref;
  SelectedRuntime runtime;
  bool is_script = false;
  std::string code_file;  ///< as the metadata names it, "?" when it names none
  fs::path outputs;
  std::vector<std::string> datasets;
  std::vector<std::string> drift;
};

/// The banner, ending with a blank line.
void print_banner(const Banner& banner);

/// Pushes the project with the tracker in the code file for the length of the upload (when
/// `instrument`), records the quota snapshot for `kernel_ref`, and puts the user's bytes back
/// however this ends. Signed in, `version` learns the kernel's version before the request goes.
/// Returns the run to watch: the reference Kaggle answered with, and the version its answer named.
PushedRun push_project(const fs::path& project, const project::KernelMetadata& meta, bool instrument,
                       const std::string& kernel_ref, RunVersion& version);

/// "owner/slug" out of the reference in Kaggle's push answer ("owner/slug" or a path ending in
/// it); `fallback` when it names no kernel.
std::string answered_ref(const std::string& answer, const std::string& fallback);

}  // namespace commands::watching

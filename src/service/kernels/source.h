// Small operations on a kernel's latest run: counting its output files on Kaggle, pulling the
// source Kaggle last saved, and peeking at the tracker's progress record mid-run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "project/notebook/report.h"

namespace service::kernels {

namespace fs = std::filesystem;

/// Requests at most this many pages of the file list before giving up on a count.
inline constexpr int MAX_COUNT_PAGES = 1000;

/// How many output files the run has on Kaggle, counted from the file list (nothing is
/// downloaded); nothing when it cannot be counted: a failure, a page token Kaggle repeats, or
/// more than MAX_COUNT_PAGES pages.
std::optional<std::size_t> count_output_files(std::string_view kernel_ref);

/// The number of the kernel's newest version: a push made it, and the next push anywhere makes
/// the next one. Asked of the signed-in client (signing in first when none is) and ended within
/// `within_seconds`, repeats and waits included; a refused login is not signed in again. Nothing
/// when Kaggle's answer holds none; failures reach the caller.
std::optional<std::int64_t> current_version(std::string_view kernel_ref, double within_seconds);

/// Downloads the kernel's source and kernel-metadata.json into `dest` (created when missing)
/// and returns the code file: the first "*.ipynb" directly in `dest` by path order, else the
/// first "*.py", else `dest` itself. Files the disk had no room for end it as OutputsIncomplete
/// (the other written); other failures reach the caller. `current_version`, when given, is set
/// to the kernel's newest version as the answer that brought the source named it, files that
/// found no room or not. With `within_seconds`, Kaggle's answer and its repeats end by then.
fs::path pull_notebook(std::string_view kernel_ref, const fs::path& dest,
                       std::optional<std::int64_t>* current_version = nullptr,
                       std::optional<double> within_seconds = std::nullopt);

/// Downloads the run's current outputs into `temp_dir` and returns the per-cell rows of the
/// tracker's progress record there (none when it lists no cell); nothing when there is no
/// record, it is damaged or anything fails.
std::optional<std::vector<project::notebook::CellReportRow>> try_poll_progress(std::string_view kernel_ref,
                                                                              const fs::path& temp_dir);

namespace detail {

/// The code file pull_notebook picks among the entries of `dest`.
fs::path choose_code_file(const fs::path& dest);

/// The per-cell rows of the tracker's progress record in `folder`, nothing when there is none.
/// The record comes from the run, so it is read as a project document is (regular files only,
/// at most base::PROJECT_DOCUMENT_MAX_BYTES). Throws, naming the file, when it is refused or
/// is not JSON; throws base::TypeError when it is no record.
std::optional<std::vector<project::notebook::CellReportRow>> read_progress(const fs::path& folder);

}  // namespace detail

}  // namespace service::kernels

// The datasets a project mounts into its runs: the "dataset_sources" list of its
// kernel-metadata.json, each entry the ref exactly as it was attached.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace service {

/// The folder's "dataset_sources", in the order attached; empty when the folder has no
/// kernel-metadata.json or the file has no such key. Throws the reader's failures for a damaged
/// file, and base::TypeError naming the file when the value is not a list of texts.
std::vector<std::string> list_kernel_datasets(const std::filesystem::path& folder);

/// Appends `dataset_ref` unless it is already listed (compared as exact text) and rewrites the
/// whole file atomically, also when nothing changed. A missing file throws base::OsError
/// ("kernel-metadata.json not found in <folder>"); nothing is written on any failure.
void add_dataset_to_kernel(const std::filesystem::path& folder, std::string_view dataset_ref);

/// Removes the first copy of `dataset_ref` and rewrites the file atomically: true. False when it
/// is not listed; the file is then not written. Failures as for adding.
bool remove_dataset_from_kernel(const std::filesystem::path& folder, std::string_view dataset_ref);

}  // namespace service

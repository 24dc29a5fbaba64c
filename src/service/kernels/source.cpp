/*
 * Reads from a kernel's latest run: its version, its number of output files, its source and its
 * progress record. Failures are treated by purpose: counting and progress polling answer with
 * nothing, while the version check and the pull let them reach the caller. Pulling and polling
 * both download into a folder first and then inspect what landed there, through the helpers in
 * detail.
 */
#include "service/kernels/source.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/project_files.h"
#include "kaggle/client.h"
#include "project/notebook/report.h"
#include "service/client_cache.h"
#include "service/output_filter.h"
#include "service/outputs.h"
#include "state/identity.h"

namespace service::kernels {

std::optional<std::int64_t> current_version(std::string_view kernel_ref, double within_seconds) {
  // Only a check: a refusal is no reason to sign in again, and says nothing.
  return get_client()->kernels_version(kernel_ref, within_seconds);
}

std::optional<std::size_t> count_output_files(std::string_view kernel_ref) {
  try {
    std::size_t total = 0;
    std::string token;
    std::set<std::string> tokens_seen;
    // The limit bounds the requests even when each token is new. If the last allowed page still
    // names a next one, the partial total is dropped and the result is nothing.
    for (int page = 0; page < MAX_COUNT_PAGES; ++page) {
      auto answer = with_client([&](kaggle::Client& client) { return client.kernels_list_files(kernel_ref, token, 200); });
      total += answer.files.size();
      token = answer.next_page_token;
      // An empty token marks the last page: pages of 3 and 2 files give 5. A run without files
      // gives 0, which is different from nothing, the answer for a list that could not be counted.
      if (token.empty()) return total;
      // A token Kaggle hands out twice would page forever; such a list cannot be counted.
      if (!tokens_seen.insert(token).second) return std::nullopt;
    }
  } catch (const std::exception&) {
    // Bookkeeping only: no count rather than a failed command.
  }
  return std::nullopt;
}

namespace detail {

// The patterns are tried in turn, so a notebook wins over a script whatever their names: "b.ipynb"
// is chosen over "a.py".
fs::path choose_code_file(const fs::path& dest) {
  for (const char* pattern : {"*.ipynb", "*.py"}) {
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code, a folder that cannot be read ends the loop instead of throwing; with no
    // match found, `dest` itself is returned.
    for (fs::directory_iterator it(dest, ec), end; !ec && it != end; it.increment(ec)) {
      if (glob_match(pattern, it->path().filename().string())) found.push_back(it->path());
    }
    if (!found.empty()) {
      // Directory order is unspecified, so the smallest path is taken to make the choice
      // repeatable.
      return *std::min_element(found.begin(), found.end(),
                               [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    }
  }
  return dest;
}

std::optional<std::vector<project::notebook::CellReportRow>> read_progress(const fs::path& folder) {
  const fs::path file = folder / state::identity::PROGRESS_FILE;
  auto bytes = base::file::read_small_if_exists(file, {.max_bytes = base::PROJECT_DOCUMENT_MAX_BYTES});
  if (!bytes) return std::nullopt;
  return project::notebook::progress_as_report(base::json::parse_document(*bytes, file));
}

}  // namespace detail

fs::path pull_notebook(std::string_view kernel_ref, const fs::path& dest, std::optional<std::int64_t>* current_version,
                       std::optional<double> within_seconds) {
  base::file::make_dirs_unless_full(dest);
  auto pulled =
      with_client([&](kaggle::Client& client) { return client.kernels_pull(kernel_ref, dest, true, within_seconds); });
  // Set before the failed files are looked at, so the caller has the version even when
  // OutputsIncomplete is thrown below.
  if (current_version) *current_version = pulled.current_version;
  if (!pulled.failed.empty()) {
    std::vector<std::string> came;
    for (const auto& file : {std::optional(pulled.code_file), pulled.metadata_file}) {
      const auto failed = [&](const kaggle::FailedOutput& f) { return f.target == *file; };
      // `file` is tested first because the lambda dereferences it, and the metadata file may be
      // absent.
      if (file && std::none_of(pulled.failed.begin(), pulled.failed.end(), failed)) came.push_back(file->string());
    }
    throw OutputsIncomplete(std::move(came), std::move(pulled.failed));
  }
  return detail::choose_code_file(dest);
}

std::optional<std::vector<project::notebook::CellReportRow>> try_poll_progress(std::string_view kernel_ref,
                                                                              const fs::path& temp_dir) {
  try {
    with_client([&](kaggle::Client& client) { return client.kernels_output(kernel_ref, temp_dir); });
    // Read inside the try, so a damaged record gives nothing just as a failed download does.
    return detail::read_progress(temp_dir);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace service::kernels

// Kaggle's kernel list: one page of rows, and the list row of one kernel for the facts only
// the list carries (its machine and its last run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace service::kernels {

struct KernelRow {
  std::string ref;  ///< "owner/slug"
  std::string title;
  std::optional<std::string> language;
  std::optional<std::string> type;      ///< "notebook", "script", …
  std::optional<std::string> last_run;  ///< ISO 8601 text; nothing when it never ran
  /// The kernel's newest version: each push (anywhere) makes the next one. Nothing when Kaggle
  /// named none.
  std::optional<std::int64_t> version = std::nullopt;

  bool operator==(const KernelRow&) const = default;
};

/// {"ref", "title", "language", "type", "last_run"} in that order, null for nothing.
base::Json to_json(const KernelRow& row);

struct DetailRow {
  std::optional<std::string> machine_shape;
  std::optional<std::string> last_run;

  bool operator==(const DetailRow&) const = default;
};

/// {"machine_shape", "last_run"} in that order, null for nothing.
base::Json to_json(const DetailRow& row);

struct KernelListOptions {
  bool mine = true;  ///< only the signed-in user's kernels
  std::string search;
  int page_size = 20;
};

/// One page of kernels, in Kaggle's order. Failures reach the caller, also a listed kernel
/// without a reference or a title.
std::vector<KernelRow> list_kernels(const KernelListOptions& options = {});

/// The kernel's machine and last run, found among the first 50 results of a search for its
/// slug in the user's own kernels, then in everyone's; nothing when it is not found or the
/// search fails.
std::optional<DetailRow> kernel_row(std::string_view kernel_ref);

}  // namespace service::kernels

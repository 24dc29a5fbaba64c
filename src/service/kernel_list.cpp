/*
 * Turns Kaggle's kernel listing into rows for display and JSON. Both lookups go through the same
 * one-page request: list_kernels maps each record and fails on one without a reference or title,
 * while kernel_row searches for a single kernel and turns a failed search into nothing. Empty
 * texts become missing values on the way, so to_json writes them as null.
 */
#include "service/kernel_list.h"

#include "base/error.h"
#include "kaggle/client.h"
#include "kaggle/wire.h"
#include "service/client_cache.h"
#include "service/fields.h"
#include "service/wait.h"

namespace service {

namespace {

std::optional<std::string> unless_empty(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> unless_empty(const std::optional<std::string>& value) {
  return value ? unless_empty(*value) : std::nullopt;
}

/// Reference and title name the row; a record without them is no kernel we can show.
void require(const kaggle::KernelInfo& k, std::string_view field) {
  // Asks the raw record, so the test does not rest on what the parsed member holds.
  if (!kaggle::wire::member(k.raw, field)) {
    throw base::ValueError("Kaggle listed a kernel without a '" + std::string(field) + "'");
  }
}

std::vector<kaggle::KernelInfo> kernels_list(bool mine, const std::string& search, int page_size) {
  return with_client([&](kaggle::Client& client) {
    return client.kernels_list({.mine = mine, .search = search, .page_size = page_size});
  });
}

}  // namespace

base::Json to_json(const KernelRow& row) {
  return {{"ref", row.ref},
          {"title", row.title},
          {"language", or_null(row.language)},
          {"type", or_null(row.type)},
          {"last_run", or_null(row.last_run)}};
}

base::Json to_json(const DetailRow& row) {
  return {{"machine_shape", or_null(row.machine_shape)}, {"last_run", or_null(row.last_run)}};
}

std::vector<KernelRow> list_kernels(const KernelListOptions& options) {
  std::vector<KernelRow> rows;
  for (const auto& k : kernels_list(options.mine, options.search, options.page_size)) {
    require(k, "ref");
    require(k, "title");
    rows.push_back({k.ref, k.title, unless_empty(k.language), unless_empty(k.kernel_type),
                    unless_empty(k.last_run_time)});
  }
  return rows;
}

std::optional<DetailRow> kernel_row(std::string_view kernel_ref) {
  const std::string slug = kernel_slug(kernel_ref);
  try {
    // The user's own kernels come first; the second request is made only when the first page holds
    // no match. One try covers both, so a failure in the first search also skips the second.
    for (bool mine : {true, false}) {
      for (const auto& k : kernels_list(mine, slug, 50)) {
        // A search can match other kernels too, so only the full reference counts.
        if (k.ref == kernel_ref) return DetailRow{unless_empty(k.machine_shape), unless_empty(k.last_run_time)};
      }
    }
  } catch (const std::exception&) {
    // Best effort: the caller keeps the status it already has.
  }
  return std::nullopt;
}

}  // namespace service

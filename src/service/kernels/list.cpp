/*
 * Asks Kaggle for one page of kernels and reshapes it into rows. list_kernels gives up the whole
 * page when a record lacks its reference or title; kernel_row looks for one exact reference in up
 * to two searches and answers a failure in them with nothing. Both turn empty texts into missing
 * values, which to_json writes as null.
 */
#include "service/kernels/list.h"

#include "base/error.h"
#include "kaggle/client.h"
#include "service/client_cache.h"
#include "service/wait.h"

namespace service::kernels {

namespace {

std::optional<std::string> unless_empty(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> unless_empty(const std::optional<std::string>& value) {
  return value ? unless_empty(*value) : std::nullopt;
}

/// Reference and title name the row; a record without them is no kernel we can show.
const std::string& require(const std::optional<std::string>& value, std::string_view field) {
  // The returned reference points into the caller's optional, so it lasts only as long as the
  // record; list_kernels copies it into the row within the same loop turn.
  if (!value) throw base::ValueError("Kaggle listed a kernel without a '" + std::string(field) + "'");
  return *value;
}

std::vector<kaggle::KernelInfo> kernels_list(bool mine, const std::string& search, int page_size) {
  return with_client([&](kaggle::Client& client) {
    return client.kernels_list({.mine = mine, .search = search, .page_size = page_size});
  });
}

}  // namespace

base::Json to_json(const KernelRow& row) {
  using base::json::or_null;
  return {{"ref", row.ref},
          {"title", row.title},
          {"language", or_null(row.language)},
          {"type", or_null(row.type)},
          {"last_run", or_null(row.last_run)}};
}

base::Json to_json(const DetailRow& row) {
  using base::json::or_null;
  return {{"machine_shape", or_null(row.machine_shape)}, {"last_run", or_null(row.last_run)}};
}

std::vector<KernelRow> list_kernels(const KernelListOptions& options) {
  std::vector<KernelRow> rows;
  for (const auto& k : kernels_list(options.mine, options.search, options.page_size)) {
    const std::string& ref = require(k.ref, "ref");
    const std::string& title = require(k.title, "title");
    rows.push_back({ref, title, unless_empty(k.language), unless_empty(k.kernel_type), unless_empty(k.last_run_time),
                    k.current_version_number});
  }
  return rows;
}

std::optional<DetailRow> kernel_row(std::string_view kernel_ref) {
  const std::string slug = kernel_slug(kernel_ref);
  try {
    // Own kernels are searched before everyone's, and a match there saves the second request. An
    // exception leaves both loops.
    for (bool mine : {true, false}) {
      for (const auto& k : kernels_list(mine, slug, 50)) {
        // A record without a reference compares unequal and is passed over here, where
        // list_kernels would throw.
        if (k.ref == kernel_ref) return DetailRow{unless_empty(k.machine_shape), unless_empty(k.last_run_time)};
      }
    }
  } catch (const std::exception&) {
    // Best effort: the caller keeps the status it already has.
  }
  return std::nullopt;
}

}  // namespace service::kernels

// Finding datasets on Kaggle by a search text, listing the signed-in user's own, and the two
// display formatters the dataset operations share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kaggle/client.h"

namespace service::datasets {

/// One dataset as the dataset commands show it.
struct DatasetRow {
  std::string ref;          ///< "owner/slug"
  std::string title;
  std::string size;         ///< fmt_size of its bytes
  std::string last_update;  ///< Kaggle's last update as text, "—" when it gives none

  bool operator==(const DatasetRow&) const = default;
};

/// {"ref", "title", "size", "last_update"}, in this order.
base::Json to_json(const DatasetRow& row);

/// Kaggle answers at most this many datasets per page, whatever is asked for.
inline constexpr int DATASET_PAGE_ITEMS = 20;
/// The walk never asks for more pages than this.
inline constexpr int DATASET_MAX_PAGES = 50;

/// Datasets as Kaggle listed them, each once.
struct DatasetListing {
  std::vector<DatasetRow> rows;
  /// A page brought only datasets already listed: the walk stopped there, as the pages after
  /// it would only repeat.
  bool repeated = false;
};

/// The datasets matching `query`, in Kaggle's order, at most `page_size`.
DatasetListing search_datasets(std::string_view query, int page_size = 20);
/// The signed-in user's own datasets, in Kaggle's order, at most `page_size`.
DatasetListing list_my_datasets(int page_size = 20);

/// Which datasets a listing selects: those matching a search text, or the user's own.
struct DatasetFilter {
  std::string search;
  bool mine = false;
};

/// Bytes as text with one decimal and a unit in steps of 1024: "0.0 B", "1.5 KB", "117.7 MB",
/// "1.0 PB" (PB beyond TB).
std::string fmt_size(std::int64_t n);

namespace detail {

/// The items of a walk, each dataset once, and whether a page of them repeated.
struct DatasetPages {
  std::vector<kaggle::DatasetInfo> items;
  bool repeated = false;
};

/// Walks the listing page by page (page 1, 2, …; no page size is sent) while fewer than
/// `page_size` items have arrived, stopping at an empty page, a page of fewer than 20 items, a
/// page of datasets all listed before (`repeated`) or after page 50. A dataset listed again is
/// left out. Returns the first `page_size` items. Failures pass through.
DatasetPages dataset_page(kaggle::Client& client, int page_size, const DatasetFilter& filter);

/// The text form of a last-update value: an ISO 8601 time stamp as "YYYY-MM-DD HH:MM:SS", with
/// ".ffffff" when it has microseconds and "+HH:MM" when it names an offset other than "Z";
/// any other text unchanged; "—" when there is none.
std::string fmt_last_update(const std::optional<std::string>& value);

}  // namespace detail

}  // namespace service::datasets

#include "service/datasets/list.h"

#include <array>
#include <set>

#include "base/iso_time.h"
#include "base/text.h"
#include "service/client_cache.h"

namespace service::datasets {

namespace {

/// "2024-05-01T10:00:00.123Z" → "2024-05-01 10:00:00.123000", as Python shows a date-time;
/// nothing when the text is not a date and time.
std::optional<std::string> datetime_text(std::string_view s) {
  auto when = base::iso8601(s);
  if (!when || !when->has_time) return std::nullopt;
  // UTC is shown as Kaggle's client shows it: with no offset.
  if (when->zone == base::IsoTime::Zone::Z) when->zone = base::IsoTime::Zone::None;
  return base::isoformat(*when, ' ');
}

}  // namespace

base::Json to_json(const DatasetRow& row) {
  return {{"ref", row.ref}, {"title", row.title}, {"size", row.size}, {"last_update", row.last_update}};
}

std::string fmt_size(std::int64_t n) {
  static constexpr std::array<const char*, 5> UNITS = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(n);
  for (const char* unit : UNITS) {
    if (value < 1024) return base::text::fixed(value, 1) + " " + unit;
    value /= 1024;
  }
  return base::text::fixed(value, 1) + " PB";
}

namespace detail {

std::string fmt_last_update(const std::optional<std::string>& value) {
  if (!value) return "—";
  return datetime_text(*value).value_or(*value);
}

}  // namespace detail

namespace {

// The display row of one listed dataset.
DatasetRow fmt_dataset(const kaggle::DatasetInfo& item) {
  return {item.ref, item.title, fmt_size(item.total_bytes), detail::fmt_last_update(item.last_updated)};
}

}  // namespace

namespace detail {

DatasetPages dataset_page(kaggle::Client& client, int page_size, const DatasetFilter& filter) {
  DatasetPages out;
  auto& items = out.items;
  std::set<std::string> refs;  // Kaggle's pages may overlap, or repeat as a whole
  const auto wanted = static_cast<size_t>(std::max(0, page_size));
  for (int page = 1; items.size() < wanted && page <= DATASET_MAX_PAGES; ++page) {
    // No page size: Kaggle answers 20 a page whatever is asked, and the search answer carries
    // no usable next-page token, so pages go by number.
    auto answer = client.dataset_list_with_response({.mine = filter.mine, .search = filter.search, .page = page});
    if (answer.datasets.empty()) break;
    const auto got = answer.datasets.size();
    bool new_item = false;
    for (auto& d : answer.datasets) {
      if (!refs.insert(d.ref).second) continue;
      items.push_back(std::move(d));
      new_item = true;
    }
    if (got < static_cast<size_t>(DATASET_PAGE_ITEMS)) break;
    if (!new_item) {
      out.repeated = true;
      break;
    }
  }
  if (items.size() > wanted) items.resize(wanted);
  return out;
}

}  // namespace detail

namespace {

DatasetListing rows(int page_size, const DatasetFilter& filter) {
  auto client = get_client();
  const auto pages = detail::dataset_page(*client, page_size, filter);
  DatasetListing out{.repeated = pages.repeated};
  for (const auto& item : pages.items) out.rows.push_back(fmt_dataset(item));
  return out;
}

}  // namespace

DatasetListing search_datasets(std::string_view query, int page_size) {
  return rows(page_size, {.search = std::string(query)});
}

DatasetListing list_my_datasets(int page_size) { return rows(page_size, {.mine = true}); }

}  // namespace service::datasets

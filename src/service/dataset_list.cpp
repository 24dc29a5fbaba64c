#include "service/dataset_list.h"

#include <array>
#include <cctype>

#include "base/text.h"
#include "service/client_cache.h"

namespace service {

namespace {

bool digits(std::string_view s, size_t from, size_t count) {
  if (from + count > s.size()) return false;
  for (size_t i = from; i < from + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

/// "2024-05-01T10:00:00.123Z" → "2024-05-01 10:00:00.123000", as Python shows a date-time;
/// nothing when the text is not such a time stamp.
std::optional<std::string> datetime_text(std::string_view s) {
  if (!digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2)) return std::nullopt;
  if (s.size() < 19 || (s[10] != 'T' && s[10] != ' ') || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2) ||
      s[16] != ':' || !digits(s, 17, 2)) {
    return std::nullopt;
  }
  std::string out = std::string(s.substr(0, 10)) + " " + std::string(s.substr(11, 8));
  size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    size_t end = at + 1;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
    if (end == at + 1) return std::nullopt;
    // Python's date-times hold microseconds: longer fractions are cut, shorter ones padded.
    std::string micros = std::string(s.substr(at + 1, std::min<size_t>(end - at - 1, 6)));
    micros.resize(6, '0');
    if (micros != "000000") out += "." + micros;
    at = end;
  }
  std::string_view zone = s.substr(at);
  if (zone.empty() || zone == "Z" || zone == "z") return out;  // UTC, shown as Kaggle's client shows it
  if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 6 && digits(zone, 1, 2) && zone[3] == ':' &&
      digits(zone, 4, 2)) {
    return out + std::string(zone);
  }
  return std::nullopt;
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

std::vector<kaggle::DatasetInfo> dataset_page(kaggle::Client& client, int page_size, const DatasetFilter& filter) {
  std::vector<kaggle::DatasetInfo> items;
  const auto wanted = static_cast<size_t>(std::max(0, page_size));
  for (int page = 1; items.size() < wanted && page <= DATASET_MAX_PAGES; ++page) {
    // No page size: Kaggle answers 20 a page whatever is asked, and the search answer carries
    // no usable next-page token, so pages go by number.
    auto answer = client.dataset_list_with_response({.mine = filter.mine, .search = filter.search, .page = page});
    if (answer.datasets.empty()) break;
    const auto got = answer.datasets.size();
    for (auto& d : answer.datasets) items.push_back(std::move(d));
    if (got < static_cast<size_t>(DATASET_PAGE_ITEMS)) break;
  }
  if (items.size() > wanted) items.resize(wanted);
  return items;
}

}  // namespace detail

namespace {

std::vector<DatasetRow> rows(int page_size, const DatasetFilter& filter) {
  auto client = get_client();
  std::vector<DatasetRow> out;
  for (const auto& item : detail::dataset_page(*client, page_size, filter)) out.push_back(fmt_dataset(item));
  return out;
}

}  // namespace

std::vector<DatasetRow> search_datasets(std::string_view query, int page_size) {
  return rows(page_size, {.search = std::string(query)});
}

std::vector<DatasetRow> list_my_datasets(int page_size) { return rows(page_size, {.mine = true}); }

}  // namespace service

// Reading values out of Kaggle's answers, whichever spelling of a field they use.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace service {

/// The first of `names` that `obj` holds with a value other than null, tried in the order
/// given; `fallback` when none does (or `obj` is not an object). "", 0, false and [] are values.
/// Call sites name both spellings: sdk(answer, {"next_page_token", "nextPageToken"}).
base::Json sdk(const base::Json& obj, std::initializer_list<std::string_view> names,
                const base::Json& fallback = nullptr);

/// The value as JSON, null for nothing: how a record's optional member goes into its map.
template <typename T>
base::Json or_null(const std::optional<T>& value) {
  return value ? base::Json(*value) : base::Json();
}

namespace detail {

/// A timestamp as text: nothing for null or ""; a text unchanged; a number as its decimal text;
/// anything else as compact JSON.
std::optional<std::string> iso_or_none(const base::Json& value);

}  // namespace detail

}  // namespace service

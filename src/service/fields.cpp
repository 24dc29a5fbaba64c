/*
 * Picks a field's value under whichever name an answer holds it, and turns a timestamp of varying
 * JSON type into optional text.
 */
#include "service/fields.h"

#include "base/text.h"

namespace service {

base::Json sdk(const base::Json& obj, std::initializer_list<std::string_view> names, const base::Json& fallback) {
  if (!obj.is_object()) return fallback;
  for (auto name : names) {
    auto it = obj.find(std::string(name));
    // A null under one name lets the next be tried: {"a": null, "b": 0} asked for a, then b, gives
    // 0.
    if (it != obj.end() && !it->is_null()) return *it;
  }
  return fallback;
}

namespace detail {

std::optional<std::string> iso_or_none(const base::Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) {
    auto text = value.get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
  }
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return base::text::py_float(value.get<double>());
  return value.dump();
}

}  // namespace detail

}  // namespace service

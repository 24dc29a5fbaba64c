// Reading the one-line form json::rewrite writes (indent < 0): between tokens there is nothing
// but the ", " and ": " separators, so members are found by their brackets and quotes alone.
#pragma once

#include <cstddef>
#include <string_view>

namespace base::json::written {

/// The end of the value starting at `at`.
std::size_t value_end(std::string_view text, std::size_t at);

/// Calls on_item(key, value) for each member of the object starting `container` (the key with
/// its quotes), or each element of the array (an empty key), in order.
template <typename OnItem>
void for_each_item(std::string_view container, OnItem&& on_item) {
  bool object = container.front() == '{';
  std::size_t i = 1;
  while (container[i] != '}' && container[i] != ']') {
    std::string_view key;
    if (object) {
      std::size_t key_end = value_end(container, i);
      key = container.substr(i, key_end - i);
      i = key_end + 2;  // past ": "
    }
    std::size_t end = value_end(container, i);
    on_item(key, container.substr(i, end - i));
    i = end;
    if (container[i] == ',') i += 2;
  }
}

}  // namespace base::json::written

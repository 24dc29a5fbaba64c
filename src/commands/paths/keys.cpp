#include "commands/paths/keys.h"

#include <algorithm>
#include <vector>

#include "base/text.h"

namespace commands::paths {

bool is_path_key(std::string_view key) {
  return std::any_of(PATH_KEYS.begin(), PATH_KEYS.end(), [&](const PathKey& k) { return key == k.name; });
}

std::string sorted_key_names() {
  std::vector<std::string> names;
  for (const auto& k : PATH_KEYS) names.emplace_back(k.name);
  std::sort(names.begin(), names.end());
  return base::text::join(names, ", ");
}

}  // namespace commands::paths

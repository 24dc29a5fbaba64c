#include "base/metadata_switch.h"

#include <string>

#include "base/error.h"
#include "base/text.h"

namespace base::metadata_switch {

std::optional<bool> reading(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string()) return std::nullopt;
  // Kaggle's client lowers with Python's str.lower(): no letter outside ASCII lowers into
  // "true" or "false", so ASCII case is the whole rule. Blanks around it are not taken.
  const std::string text = text::lower_ascii(value.get<std::string>());
  if (text == "true") return true;
  if (text == "false") return false;
  return std::nullopt;
}

bool read(const Json& meta, std::string_view key, bool fallback) {
  const Json* value = json::find(meta, std::string(key));
  if (!value) return fallback;
  if (std::optional<bool> on = reading(*value)) return *on;
  throw ValueError("\"" + std::string(key) + "\" in kernel-metadata.json must be true or false");
}

void require_readable(const Json& meta) {
  if (!meta.is_object()) return;
  for (std::string_view key : SWITCHES) read(meta, key, false);
}

}  // namespace base::metadata_switch

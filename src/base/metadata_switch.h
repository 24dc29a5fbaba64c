// The on/off members of kernel-metadata.json ("is_private", "enable_gpu", "enable_tpu",
// "enable_internet") read as Kaggle's client reads them, so what tovrin shows is what Kaggle is
// sent: a JSON boolean, or the text "true" or "false" in any case (Kaggle's own `kernels init`
// writes them as text). Any other value, null among them, is refused.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace base::metadata_switch {

/// The members read this way, in the order a push checks them.
inline constexpr std::array<std::string_view, 4> SWITCHES = {"is_private", "enable_gpu", "enable_tpu",
                                                             "enable_internet"};

/// The value's reading: a boolean as it is, the text "true"/"false" in any case; nothing for
/// anything else.
std::optional<bool> reading(const Json& value);

/// The member `key` of `meta` (an object): `fallback` when it is missing. Throws
/// base::ValueError "\"{key}\" in kernel-metadata.json must be true or false" for a value
/// reading() refuses.
bool read(const Json& meta, std::string_view key, bool fallback);

/// Refuses, as read() does, the first of SWITCHES that `meta` holds with a value reading()
/// refuses. Nothing for a document that is not an object.
void require_readable(const Json& meta);

}  // namespace base::metadata_switch

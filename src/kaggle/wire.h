// Tolerant reading of Kaggle's answers, the one place that knows their spellings: field names
// in camelCase or snake_case, enum values by name with or without their type prefix and in any
// case (or by number), durations as "NNNs", 64-bit integers as numbers or as text. A missing or
// null field reads as the default; a value of an unexpected type reads as the default too, so a
// changed answer never crashes a caller.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "kaggle/types.h"

namespace kaggle::wire {

/// "lastRunTime" → "last_run_time".
std::string snake_case(std::string_view camel);

/// The value under `camel` or its snake_case form; nullptr when absent or null. When an answer
/// holds both, the snake_case one (the newer generation's) counts.
const base::Json* member(const base::Json& object, std::string_view camel);

/// Text: a string as is, a number as its decimal text, true/false as "true"/"false".
std::optional<std::string> opt_text(const base::Json& object, std::string_view camel);
std::string text(const base::Json& object, std::string_view camel, std::string_view fallback = "");

/// An integer given as a number or as decimal text.
std::optional<std::int64_t> opt_int(const base::Json& object, std::string_view camel);
std::int64_t integer(const base::Json& object, std::string_view camel, std::int64_t fallback = 0);

/// A number (or numeric text).
std::optional<double> opt_number(const base::Json& object, std::string_view camel);

/// A boolean, or the text "true"/"false" in any case.
bool boolean(const base::Json& object, std::string_view camel, bool fallback = false);

/// A duration in seconds: "3600s", "151.500s", or a plain number.
std::optional<double> opt_duration(const base::Json& object, std::string_view camel);

/// A duration as Kaggle wrote it, whole or fractional: 42 and "42s" give 42, 12.5 and
/// "12.500s" give 12.5.
std::optional<Seconds> opt_seconds(const base::Json& object, std::string_view camel);

/// A list of texts (non-text items are skipped); empty when absent.
std::vector<std::string> texts(const base::Json& object, std::string_view camel);

/// Entries Kaggle names in a list, each as text: texts as they are, numbers as their decimal
/// text, other items skipped. A lone text or number that is not empty or zero counts as a list
/// of one.
std::vector<std::string> entries(const base::Json& object, std::string_view camel);

/// The array under `camel` (either spelling), or an empty array.
const base::Json& array(const base::Json& object, std::string_view camel);

/// The object under `camel`, or an empty object.
const base::Json& object(const base::Json& object, std::string_view camel);

/// An enum value as its bare upper-case member name: "cancelAcknowledged", "CANCEL_ACKNOWLEDGED",
/// "KERNEL_WORKER_STATUS_CANCEL_ACKNOWLEDGED" and 5 (with `by_number`) all give
/// "CANCEL_ACKNOWLEDGED". `prefix` is the type prefix to drop ("KERNEL_WORKER_STATUS_").
/// An absent value gives "".
std::string enum_name(const base::Json* value, std::string_view prefix,
                      std::initializer_list<std::string_view> by_number = {});

}  // namespace kaggle::wire

// The --only / --exclude filter of an output download: shell-style globs matched against an
// output file's path relative to the run's output folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

/// Whether a glob matches the whole text: "*" any run of characters ("/" included), "?" one
/// character, "[a-z]" / "[!a-z]" a set or its complement ("[" without a closing "]" is itself);
/// case-sensitive. Characters are code points of UTF-8 text.
bool glob_match(std::string_view glob, std::string_view text);

/// A file passes when `only` is empty or one of its globs matches, and no `exclude` glob does;
/// a glob matches the relative path `rel` whole or any tail of it that starts after a "/".
bool passes_output_filter(const std::vector<std::string>& only, const std::vector<std::string>& exclude,
                           std::string_view rel);

namespace detail {

/// The same filter written as one regular expression in the dialect Kaggle's client reads
/// ("\A" and two lookaheads, each glob as "(?:.*/)?(?s:...)\Z"), or nothing without globs.
/// For showing and recording the filter; matching goes through passes_output_filter.
std::optional<std::string> output_filter_regex(const std::vector<std::string>& only,
                                                const std::vector<std::string>& exclude);

}  // namespace detail

}  // namespace service

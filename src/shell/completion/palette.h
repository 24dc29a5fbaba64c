// The slash palette: "/" as the first word of a line lists every command, flattened, and the
// text typed after it narrows the list, ignoring case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "shell/completion/tree.h"

namespace shell::completion {

inline constexpr std::string_view PALETTE_PREFIX = "/";

/// Whether a menu opened here would be the palette: nothing finished on the line and the
/// word being typed starts with PALETTE_PREFIX (leading blanks do not matter).
bool opens_palette(std::string_view text_before_cursor);

namespace detail {

/// Full Unicode case folding, for the labels and queries the palette compares.
std::string casefold(std::string_view text);

/// The palette entries of `group` narrowed by `query` (what follows the slash): those whose
/// label starts with it, then those with a later word (leading dashes dropped) that starts
/// with it, each group in entry order. An empty query keeps every entry.
std::vector<Candidate> palette(const cli::Command& group, std::string_view query);

}  // namespace detail
}  // namespace shell::completion

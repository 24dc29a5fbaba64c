// A text as a terminal shows it, for a search that must see what the reader sees: what takes
// no place on the screen (controls, escape sequences, format characters) set aside, each byte
// left with where it stands in the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base::shown {

/// Whether `text` may hold what a terminal does not show: a control other than tab and line
/// feed, DEL, or any byte beyond ASCII (where C1 controls and format characters lie). A text
/// without one is shown as it is.
bool may_hide(std::string_view text);

/// The bytes of `text` a terminal shows, and where each stands in `text` (`at`, one a byte).
/// Set aside: C0 controls but tab and line feed, DEL, escape sequences of every kind (colour
/// changes and the links' OSC 8 among them; a link's text stays), C1 controls, and format
/// characters (zero-width spaces and joiners, bidirectional controls, ...). Ill-formed bytes
/// stay, as the U+FFFD they are shown as stays.
struct View {
  std::string text;
  std::vector<std::size_t> at;
};
View view_of(std::string_view text);

}  // namespace base::shown

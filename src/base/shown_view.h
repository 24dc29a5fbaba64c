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
  std::vector<std::size_t> end;  // where what each byte comes from ends in `text`
};
View view_of(std::string_view text);

/// may_hide for the inside of a JSON string as it stands in JSON text (between its quotes),
/// its escapes read: an escaped ESC is an ESC. Those of a line feed, a tab, a quote, a
/// backslash and a slash hide nothing.
bool json_may_hide(std::string_view inside);

/// view_of the text the inside of a JSON string stands for, each byte with where the escape or
/// the byte it comes from starts (`at`) and ends (`end`) in `inside`. An escape cut off at the
/// end is set aside; one that is no JSON escape is shown as it stands.
View json_view_of(std::string_view inside);

/// Whether the inside of a JSON string ends in an escape cut off, which the text after it
/// finishes: a backslash, a "u" and fewer than four digits, or the first half of a pair that
/// stands for a character beyond U+FFFF.
bool json_cut_at_end(std::string_view inside);

}  // namespace base::shown

// A text as a terminal shows it, for a search that must see what the reader sees: what takes
// no place on the screen (controls, escape sequences, format characters, combining marks) set
// aside, each byte left with where it stands in the text. Texts that come one after another (a
// log's events) are read as one: an escape sequence one leaves open goes on in the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::shown {

/// Whether `text` is shown as it is: UTF-8 without a control but tab and line feed, DEL, a C1
/// control or anything unicode::is_unseen names. Such a text is its own view.
bool shows_as_is(std::string_view text);

/// Where a run of a view's bytes comes from: from byte `shown` of the view on, they are the
/// text's from byte `at` on, up to the next run.
struct Run {
  std::size_t shown = 0;
  std::size_t at = 0;
};

/// The bytes of a text a terminal shows, in order.
struct View {
  std::string text;
  std::vector<Run> runs;
  /// Whether the controls' reading of the text may differ from the screen's (see control_view).
  bool readings_differ = false;

  /// Where byte `k` of `text` stands in the text it was read from.
  std::size_t at(std::size_t k) const;
};

/// An escape sequence a text ends inside, which goes on in the text after it.
enum class Open : std::uint8_t { Nothing, Escape, EscapeIntermediates, CsiParameters, CsiIntermediates, String, StringEscape };

/// The screen's reading of `text`, into `view` (its memory kept for the next): escape sequences set aside whole, as a terminal (and
/// term::sanitize) reads them, but a string sequence (OSC, DCS, ...) ends at a line feed at the
/// latest, as the screen, drawn a line at a time, ends it; one that `open` says the text before
/// left open goes on first, and `open` becomes what this text leaves open. Set aside besides: C0
/// controls but tab and line feed, DEL, C1 controls, and every code point unicode::is_unseen
/// names (U+FFFD among them: bytes that are no text are read as it). readings_differ when the
/// text holds a C1 control, an ESC that begins anything but "ESC [", or a sequence open at
/// either end.
void screen_view(std::string_view text, Open& open, View& view);

/// The controls' reading of `text`, into `view`: each control character set aside alone (ESC and a C1
/// control as well, the characters after them shown), but for "ESC [" sequences (colour
/// changes), which are set aside whole where they end in the text, as the screen sets them
/// aside: what a sequence's start would swallow on a screen (a link's address, the text of a
/// string sequence that never ends, the character after a lone ESC) still shows in a file, a
/// pipe, a pager. Where screen_view says the readings do not differ, this is the same view.
void control_view(std::string_view text, View& view);

}  // namespace base::shown

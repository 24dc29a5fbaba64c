// Making text from outside (kernel logs, names and titles from Kaggle, file names) safe to
// show on a terminal: nothing in it may move the cursor, retitle the window, write the
// clipboard or fake a prompt.
#pragma once

#include <string>
#include <string_view>

namespace term {

struct SanitizeOptions {
  /// Keep "ESC [ … m" colour sequences (kernel log lines carry their own colours).
  bool keep_sgr = false;
  /// Keep line feeds; otherwise they are removed like any other control.
  bool keep_newlines = true;
  /// When a colour sequence was kept, end the text with a reset so it cannot bleed on.
  bool reset_after_sgr = true;
  /// With `keep_newlines` off: show each line break (LF, CR, CR LF, U+2028 or U+2029) as
  /// LINE_BREAK_MARK instead of removing it, so the break stays visible and the words beside it
  /// apart.
  bool mark_line_breaks = false;
  /// Remove the bidirectional formatting controls (U+061C, U+200E, U+200F, U+202A to U+202E,
  /// U+2066 to U+2069), which reorder what follows them on the row.
  bool drop_bidi_controls = false;
  /// Remove every format character (general category Cf: zero-width spaces and joiners, the
  /// bidirectional controls, the byte-order mark, ...), which take no place on the row.
  bool drop_format_chars = false;
  /// Show each tab as one space: a tab moves the cursor on to the next stop, up to the row's
  /// last column, from where what follows wraps to the start of a row of its own.
  bool tabs_as_spaces = false;
};

/// How a line break inside text kept to one row is shown.
inline constexpr std::string_view LINE_BREAK_MARK = "↵";

/// `text` without C0 and C1 controls (tab and line feed as the options say), DEL, and
/// without escape sequences of any kind (CSI, OSC, DCS, SOS, PM, APC, two-byte ESC forms,
/// and their 8-bit C1 introducers); ill-formed UTF-8 becomes U+FFFD. An unterminated string
/// sequence swallows the rest of the text, as a terminal would.
std::string sanitize(std::string_view text, const SanitizeOptions& options = {});

/// Text that must stay on one row of a terminal, such as a name or a title from outside:
/// `sanitize` with each line break shown as LINE_BREAK_MARK, each tab as a space, and without
/// format characters (bidirectional controls among them). Message lines keep their own line breaks, so a name must pass
/// through this before it joins one, or a line feed in it would print as a line of its own
/// (and a right-to-left override would turn the rest of the row around).
std::string single_line(std::string_view text);

/// True when `sanitize` with these options would change nothing.
bool is_clean(std::string_view text, const SanitizeOptions& options = {});

/// `text` without any "ESC [ … m" sequence (and nothing else changed).
std::string strip_sgr(std::string_view text);

}  // namespace term

// The texts Kaggle sends (titles, names, messages, status words) as they are shown and written
// out: never with a credential present or an access token in them, and on a terminal kept to
// one row, so that no line break, control or reordering mark in them can print a line of its
// own or turn one around. Files on disk keep the names Kaggle gave them; only what is shown of
// a name goes through this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace term {
class Stream;
}

namespace service {

class KaggleText {
 public:
  /// Reads the credentials present once, for as many texts as a command shows.
  KaggleText();

  /// `text` without the credentials present and any access token (kaggle::hide_printed_secrets),
  /// its bytes otherwise as they came: what JSON output gets.
  std::string masked(std::string_view text) const;
  /// masked, and kept to one row when `stream` is a terminal (term::single_line: each line
  /// break shown as a mark, controls and reordering marks removed).
  std::string shown(std::string_view text, const term::Stream& stream) const;
  /// shown on the human stream.
  std::string shown(std::string_view text) const;
  /// masked, and kept to one row on any stream, as on a terminal: a list of names, one a row.
  std::string one_row(std::string_view text) const;

 private:
  std::vector<std::string> secrets_;
};

/// One text as KaggleText shows it on the human stream.
std::string shown_text(std::string_view text);
/// One text as KaggleText shows it on `stream`.
std::string shown_text(std::string_view text, const term::Stream& stream);
/// One text as KaggleText masks it.
std::string masked_text(std::string_view text);

}  // namespace service

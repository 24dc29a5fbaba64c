// What the shell asks of a line editor: read one line under a prompt, and print above the
// prompt while it is open. The terminal editor and the scripted reader of tests both fit.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace term::editor {

/// A piece of prompt text with the style class it is drawn in ("" for none). A "\n" in the
/// text starts a new prompt line.
struct Fragment {
  std::string style_class;
  std::string text;

  friend bool operator==(const Fragment&, const Fragment&) = default;
};
using Fragments = std::vector<Fragment>;

/// Style classes to styles. A dotted class ("completion-menu.completion.current") is drawn
/// with the styles of each of its dotted prefixes combined, the longest winning.
using StyleTable = std::map<std::string, Style, std::less<>>;

/// The style a class is drawn in: each dotted prefix's entry in `table`, or the editor's own
/// default for it when the table has none, combined from the shortest to the longest.
Style style_for(const StyleTable& table, std::string_view style_class);
/// The editor's defaults: a reverse-video highlight, a dim suggestion, a reverse thumb.
const StyleTable& default_styles();

struct Prompt {
  /// The message before the input; its last line is on the input's row.
  Fragments message;
  /// The right prompt, asked again at every redraw; empty fragments (or none) hide it.
  std::function<Fragments()> right;
  StyleTable styles;
  /// A prompt left waiting is drawn again (and its right prompt asked again) this often;
  /// zero means never.
  std::chrono::milliseconds redraw_interval{0};
};

/// How one read ended.
struct ReadResult {
  enum class Kind { Line, Interrupt, EndOfInput };
  Kind kind = Kind::EndOfInput;
  /// The entered line (only for `Line`).
  std::string line;

  static ReadResult entered(std::string text) { return {Kind::Line, std::move(text)}; }
  static ReadResult interrupt() { return {Kind::Interrupt, {}}; }
  static ReadResult end_of_input() { return {Kind::EndOfInput, {}}; }
  friend bool operator==(const ReadResult&, const ReadResult&) = default;
};

class LineReader {
 public:
  virtual ~LineReader() = default;
  /// Reads one line: the entered text, an interrupt (Ctrl-C: the line is thrown away) or the
  /// end of input (Ctrl-D on an empty line, or input closed).
  virtual ReadResult read(const Prompt& prompt) = 0;
  /// Shows `text` (our own output, from any thread) above the open prompt, which is drawn
  /// again below it; with no prompt open it is written straight away.
  virtual void print_above(std::string_view text) = 0;
};

}  // namespace term::editor

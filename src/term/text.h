// Styled text: runs of text, each with one style. Lines of the output layer, table cells,
// rules and (later) the dashboard's panels are all built from it and written as SGR at the
// colour depth of the stream they go to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"
#include "term/terminal.h"

namespace term {

struct Span {
  std::string text;
  Style style;

  friend bool operator==(const Span&, const Span&) = default;
};

class Text {
 public:
  Text() = default;
  explicit Text(std::string text, Style style = {});

  /// Appends a run; adjacent runs of the same style merge.
  Text& append(std::string_view text, const Style& style = {});
  Text& append(const Text& other);

  const std::vector<Span>& spans() const { return spans_; }
  /// The text without styles.
  std::string plain() const;
  /// Columns the text takes on a terminal.
  size_t width() const;
  bool empty() const;

  /// Every run with `style` beneath its own (the run's own fields win).
  Text with_base(const Style& style) const;
  /// Every run's text passed through the terminal sanitiser (line feeds removed too when
  /// `keep_newlines` is false).
  Text sanitized(bool keep_newlines = true) const;
  /// The longest prefix that fits in `columns`.
  Text cut(size_t columns) const;
  /// The text when it fits, else cut with "…" at the end.
  Text ellipsized(size_t columns) const;
  /// The text followed by unstyled blanks up to `columns`.
  Text padded(size_t columns) const;
  /// Lines of at most `columns` columns, broken at blanks where possible and inside words
  /// where a word alone is too wide; explicit line feeds always break.
  std::vector<Text> wrap(size_t columns) const;
  /// Splits at line feeds.
  std::vector<Text> lines() const;

  /// Bytes for a terminal: each styled run as its SGR sequence, the text and a reset;
  /// unstyled runs (and every run at depth None) as bare text.
  std::string render(ColorDepth depth) const;

  friend bool operator==(const Text&, const Text&) = default;

 private:
  std::vector<Span> spans_;
};

}  // namespace term

/*
 * Keeps styled text as a list of runs and measures, cuts, wraps and renders it. Content enters
 * through append, which skips empty text and merges neighbours of equal style; this is why empty
 * can look at the list alone. Cutting and wrapping expand the runs into one cell per code point,
 * count columns with char_width, and pack the chosen range back into runs. Apart from the appends,
 * the methods leave the text as it is and return new values.
 */
#include "term/text.h"

#include "base/text.h"
#include "term/sanitize.h"
#include "term/width.h"

namespace term {
namespace {

// One code point with the style it carries; the working form for cutting and wrapping.
struct Cell {
  char32_t cp;
  // Points into the spans given to cells_of, which must outlive the cells and stay unchanged. In
  // wrap, `line` does so for the whole loop pass.
  const Style* style;
};

std::vector<Cell> cells_of(const std::vector<Span>& spans) {
  std::vector<Cell> cells;
  for (const Span& span : spans) {
    for (char32_t cp : base::text::decode(span.text)) cells.push_back({cp, &span.style});
  }
  return cells;
}

Text text_of(const std::vector<Cell>& cells, size_t from, size_t to) {
  Text out;
  std::string run;
  const Style* style = nullptr;
  for (size_t i = from; i < to; ++i) {
    // Cells of one span share a pointer, so styles are compared by value only where two spans
    // meet.
    if (style && cells[i].style != style && !(*cells[i].style == *style)) {
      out.append(run, *style);
      run.clear();
    }
    style = cells[i].style;
    base::text::append_utf8(run, cells[i].cp);
  }
  if (style) out.append(run, *style);
  return out;
}

// Wraps one line (no line feeds) of cells.
void wrap_line(const std::vector<Cell>& cells, size_t from, size_t to, size_t columns,
               std::vector<Text>& out) {
  if (columns == 0) columns = 1;
  while (true) {
    size_t used = 0;
    size_t end = from;
    size_t last_blank = std::string::npos;
    while (end < to) {
      size_t w = static_cast<size_t>(char_width(cells[end].cp));
      if (used + w > columns) break;
      if (cells[end].cp == ' ') last_blank = end;
      used += w;
      ++end;
    }
    // The rest fits and is kept as it is, trailing blanks included; blanks are dropped only where
    // a line is broken.
    if (end >= to) {
      out.push_back(text_of(cells, from, to));
      return;
    }
    size_t next;
    if (cells[end].cp == ' ') {
      // "hello world" at 5 columns stops on the blank itself, giving "hello" and "world". At 8
      // columns it stops inside "world" and the next branch goes back to the blank at 5, with the
      // same result.
      next = end;  // the break falls exactly on a blank
    } else if (last_blank != std::string::npos && last_blank > from) {
      end = last_blank;
      next = last_blank;
    } else {
      // Without this step `from` would stay where it is and the loop would not end.
      if (end == from) ++end;  // a character wider than the whole width still makes progress
      next = end;
    }
    // Trailing blanks of a broken line are dropped, and so are the blanks that start the next.
    size_t line_end = end;
    while (line_end > from && cells[line_end - 1].cp == ' ') --line_end;
    out.push_back(text_of(cells, from, line_end));
    while (next < to && cells[next].cp == ' ') ++next;
    // Only blanks were left after the break, so no empty line follows: "ab   " at 2 columns gives
    // just "ab".
    if (next >= to) return;
    from = next;
  }
}

}  // namespace

Text::Text(std::string text, Style style) { append(text, style); }

Text& Text::append(std::string_view text, const Style& style) {
  if (text.empty()) return *this;
  if (!spans_.empty() && spans_.back().style == style) {
    spans_.back().text.append(text);
  } else {
    spans_.push_back({std::string(text), style});
  }
  return *this;
}

Text& Text::append(const Text& other) {
  for (const Span& span : other.spans_) append(span.text, span.style);
  return *this;
}

std::string Text::plain() const {
  std::string out;
  for (const Span& span : spans_) out += span.text;
  return out;
}

size_t Text::width() const {
  size_t total = 0;
  for (const Span& span : spans_) total += display_width(span.text);
  return total;
}

bool Text::empty() const { return spans_.empty(); }

Text Text::with_base(const Style& style) const {
  Text out;
  // The receiver of combined is the lower layer, so the run's own fields win over `style`.
  for (const Span& span : spans_) out.append(span.text, style.combined(span.style));
  return out;
}

Text Text::sanitized(bool keep_newlines) const {
  Text out;
  SanitizeOptions options{.keep_sgr = false, .keep_newlines = keep_newlines};
  for (const Span& span : spans_) out.append(sanitize(span.text, options), span.style);
  return out;
}

Text Text::cut(size_t columns) const {
  std::vector<Cell> cells = cells_of(spans_);
  size_t used = 0;
  size_t keep = 0;
  for (; keep < cells.size(); ++keep) {
    size_t w = static_cast<size_t>(char_width(cells[keep].cp));
    // Stops at the first character that does not fit, even if a narrower one follows. A character
    // of width zero still fits when all columns are used.
    if (used + w > columns) break;
    used += w;
  }
  return text_of(cells, 0, keep);
}

Text Text::ellipsized(size_t columns) const {
  if (width() <= columns) return *this;
  if (columns == 0) return {};
  // One column is kept for the ellipsis. It takes the style of the last run kept, or of the first
  // run when nothing was kept.
  Text out = cut(columns - 1);
  Style last = spans_.empty() ? Style{} : out.spans_.empty() ? spans_.front().style
                                                             : out.spans_.back().style;
  out.append("…", last);
  return out;
}

Text Text::padded(size_t columns) const {
  Text out = *this;
  size_t w = width();
  if (w < columns) out.append(std::string(columns - w, ' '));
  return out;
}

std::vector<Text> Text::lines() const {
  // Starting with one line means an empty text gives one empty line, and "a\n" gives "a" and an
  // empty line.
  std::vector<Text> out(1);
  for (const Span& span : spans_) {
    size_t start = 0;
    while (true) {
      size_t nl = span.text.find('\n', start);
      // When no line feed is left, nl - start is a very large count, which substr limits to the
      // end of the span.
      out.back().append(std::string_view(span.text).substr(start, nl - start), span.style);
      if (nl == std::string::npos) break;
      out.emplace_back();
      start = nl + 1;
    }
  }
  return out;
}

std::vector<Text> Text::wrap(size_t columns) const {
  std::vector<Text> out;
  for (const Text& line : lines()) {
    std::vector<Cell> cells = cells_of(line.spans_);
    if (cells.empty()) {
      out.emplace_back();
      continue;
    }
    wrap_line(cells, 0, cells.size(), columns, out);
  }
  return out;
}

std::string Text::render(ColorDepth depth) const {
  std::string out;
  for (const Span& span : spans_) {
    std::string on = span.style.sgr(depth);
    if (on.empty()) {
      out += span.text;
    } else {
      out += on;
      out += span.text;
      // sgr describes a style from the default state, so each styled run must end in a reset, or
      // its attributes would carry over into the next run.
      out += SGR_RESET;
    }
  }
  return out;
}

}  // namespace term

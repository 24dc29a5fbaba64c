/*
 * Sends styled output to the right stream. The print overloads turn their input into lines of
 * Text, which are rendered for the stream and written in one call. emit() serves both renderers
 * and leaves the reading of markup to detail::put_line.
 */
#include "ui/console.h"

#include "term/markup.h"
#include "term/rule.h"
#include "term/sanitize.h"
#include "ui/detail.h"
#include "ui/output.h"

namespace ui {
namespace {

// Each console holds only a flag and looks up its stream on every call, so switching JSON mode or
// rebinding a stream takes effect at the next write.
Console out_console(false);
Console error_console(true);

}  // namespace

term::Stream& Console::stream() const {
  return standard_error_ || is_json() ? standard_error() : standard_output();
}

void Console::print(std::string_view markup) const { print(term::parse_markup(markup)); }

void Console::print(const term::Text& line) const { print(std::vector<term::Text>{line}); }

void Console::print(const std::vector<term::Text>& lines) const {
  term::Stream& s = stream();
  // One write for all lines keeps other output from landing between them.
  detail::write(s, detail::render_lines(s, lines));
}

void Console::print(const term::Table& table) const {
  print(table.render(static_cast<size_t>(width())));
}

void Console::rule(std::string_view title_markup) const {
  term::Style line_style{.fg = term::Color::standard(10)};
  print(term::rule(term::parse_markup(title_markup), static_cast<size_t>(width()), line_style));
}

void Console::write(std::string_view bytes) const { detail::write(stream(), bytes); }

Console* console() { return is_rich() ? &out_console : nullptr; }
Console* err_console() { return is_rich() ? &error_console : nullptr; }

void emit(std::string_view markup, const EmitOptions& options) {
  term::Stream& dest = options.err || is_json() ? standard_error() : standard_output();
  // A line styled for another stream than it lands on (a caller's style() for the human
  // stream, then err) loses colour that the destination must not get.
  if (!is_rich() && &detail::styling_target() != &dest && !supports_color(dest)) {
    detail::put_line(dest, term::strip_sgr(markup));
    return;
  }
  detail::put_line(dest, markup);
}

}  // namespace ui

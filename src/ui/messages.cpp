#include "ui/messages.h"

#include <algorithm>
#include <string>

#include "term/width.h"
#include "ui/console.h"
#include "ui/detail.h"
#include "ui/output.h"
#include "ui/style.h"

namespace ui {
namespace {

void glyph_line(const char* role, const char* glyph, std::string_view msg, bool to_error = false) {
  detail::emit_built(to_error, [&] { return style(role, glyph) + "  " + literal(msg); });
}

std::string rule_of(size_t width) {
  std::string out;
  for (size_t i = 0; i < width; ++i) out += "─";
  return out;
}

}  // namespace

void ok(std::string_view msg) { glyph_line("success", "✓", msg); }
void warn(std::string_view msg) { glyph_line("warning", "⚠", msg); }
void info(std::string_view msg) { glyph_line("info", "ℹ", msg); }

void error(std::string_view msg) {
  detail::emit_built(true, [&] {
    return style("failure", "✗") + "  " + style("failure", literal(msg));
  });
}

void note(std::string_view msg) {
  detail::emit_built(true, [&] { return style("muted", literal(msg)); });
}

void warn_note(std::string_view msg) { glyph_line("warning", "⚠", msg, true); }

void dim(std::string_view msg) {
  detail::emit_built(false, [&] { return style("muted", literal(msg)); });
}

void header(std::string_view msg) {
  if (is_compact()) {
    detail::emit_built(false, [&] { return style("heading", literal(msg)); });
    return;
  }
  if (Console* c = console()) {
    c->rule("[bold]" + literal(msg) + "[/bold]");
    return;
  }
  // Measured in terminal columns, so the rules line up with what the heading shows.
  std::string rule = rule_of(std::max<size_t>(60, term::display_width(msg) + 4));
  term::Stream& dest = human();
  detail::StyleFor target(dest);
  detail::put_line(dest, "\n" + rule + "\n  " + style("heading", msg) + "\n" + rule);
}

}  // namespace ui

// One-call printers: message lines led by a glyph, muted remarks and section headings.
// The message is data: it is marked literal, never read as markup.
#pragma once

#include <string_view>

namespace ui {

/// "✓  msg" (glyph in the success role) on the human stream.
void ok(std::string_view msg);
/// "⚠  msg" (glyph in the warning role) on the human stream.
void warn(std::string_view msg);
/// "ℹ  msg" (glyph in the info role) on the human stream.
void info(std::string_view msg);
/// "✗  msg", glyph and message each in the failure role, always on standard error.
void error(std::string_view msg);
/// The message in the muted role, always on standard error.
void note(std::string_view msg);
/// "⚠  msg" (glyph in the warning role), always on standard error: a warning beside output that
/// is data, such as a log on standard output.
void warn_note(std::string_view msg);
/// The message in the muted role on the human stream.
void dim(std::string_view msg);
/// A section heading on the human stream: one heading line when compact; otherwise a
/// titled rule (styled renderer) or an empty line, a rule, the indented heading and a rule
/// (plain renderer).
void header(std::string_view msg);

}  // namespace ui

// Help pages: usage line, paragraphs rewrapped or kept, titled sections of two-column lists.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"

namespace cli {

class Context;

/// The help width for a terminal of `columns` columns: at most 78, at least 50.
int help_width(int columns);

/// Python textwrap's fill: words of `text` (runs of blanks kept between words, dropped at line
/// ends), lines of at most `width` terminal columns including the indents; over-long words split.
std::string wrap_text(std::string_view text, size_t width, std::string_view initial_indent = "",
                      std::string_view subsequent_indent = "");

/// Builds a help page in a buffer, at a fixed width.
class HelpFormatter {
 public:
  explicit HelpFormatter(int width) : width_(width) {}
  int width() const { return width_; }
  int indent() const { return indent_; }

  void write(std::string_view s) { buffer_.append(s); }
  /// "Usage: " + prog + " " + args, the args wrapped under themselves.
  void write_usage(std::string_view prog, std::string_view args, std::string_view prefix = "Usage: ");
  /// A blank line, unless nothing was written yet.
  void write_paragraph();
  /// "Heading:" at the current indent.
  void write_heading(std::string_view heading);
  /// Help paragraphs at the current indent, separated by blank lines.
  void write_text(const Help& help);
  /// A two-column list: the first column up to `col_max` wide, the second wrapped beside it.
  void write_dl(const std::vector<std::pair<std::string, std::string>>& rows, size_t col_max = 30,
                size_t col_spacing = 2);
  void indent_more() { indent_ += 2; }
  void indent_less() { indent_ -= 2; }
  /// Blank line, "title:", then the body indented; used as `f.section("Options", [&]{...})`.
  template <typename Body>
  void section(std::string_view title, Body&& body) {
    write_paragraph();
    write_heading(title);
    indent_more();
    body();
    indent_less();
  }

  const std::string& str() const { return buffer_; }

 private:
  int width_;
  int indent_ = 0;
  std::string buffer_;
};

/// The usage line of the context's command.
void format_usage(const Context& ctx, HelpFormatter& f);
/// The whole help page: usage, help text, options, and for a group its command listing
/// (through the group's format_commands hook, else default_format_commands).
void format_help(const Context& ctx, HelpFormatter& f);
/// The framework's command listing: one "Commands" section, names in code-point order,
/// hidden commands left out, help lines from listing_help() cut to width - 6 - widest name.
void default_format_commands(const Context& ctx, HelpFormatter& f);
/// A command's line in a listing: short_help(cmd, limit) followed by its deprecation mark,
/// unless the summary already mentions deprecation; blanks trimmed.
std::string listing_help(const Command& cmd, size_t limit);

}  // namespace cli

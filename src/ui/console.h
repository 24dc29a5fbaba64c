// The styled renderer's consoles, and the one path of styled lines.
#pragma once

#include <string_view>
#include <vector>

#include "term/stream.h"
#include "term/table.h"
#include "term/text.h"

namespace ui {

/// A console of the styled renderer: reads markup and writes SGR at the colour depth of
/// its stream, with outside text cleaned of control sequences on a terminal. The standard
/// output console writes to standard error while JSON mode is on. Every write is whole.
class Console {
 public:
  explicit Console(bool standard_error) : standard_error_(standard_error) {}

  /// The stream written now.
  term::Stream& stream() const;
  bool is_terminal() const { return stream().is_terminal(); }
  int width() const { return stream().width(); }
  term::ColorDepth color_depth() const { return stream().color_depth(); }

  /// Prints markup as one line (a line feed inside it starts another).
  void print(std::string_view markup) const;
  void print(const term::Text& line) const;
  /// Prints the lines in one write.
  void print(const std::vector<term::Text>& lines) const;
  /// Prints a table laid out for the console's width.
  void print(const term::Table& table) const;
  /// A horizontal rule across the console's width with a title in markup.
  void rule(std::string_view title_markup) const;
  /// Bytes written as they are, under the output lock (full-screen drawing).
  void write(std::string_view bytes) const;

 private:
  bool standard_error_;
};

/// The standard output console, or null under the plain renderer.
Console* console();
/// The standard error console, or null under the plain renderer.
Console* err_console();

struct EmitOptions {
  bool err = false;  ///< standard error; JSON mode forces it
};

/// Prints one finished line: through the console for its stream (styled renderer), or as
/// the text and a line end (plain renderer). In JSON mode every line goes to standard error.
void emit(std::string_view markup, const EmitOptions& options = {});

}  // namespace ui

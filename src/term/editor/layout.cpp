#include "term/editor/layout.h"

#include <algorithm>

#include "base/text.h"
#include "term/editor/menu.h"
#include "term/editor/safe_text.h"
#include "term/width.h"

namespace term::editor {
namespace {

struct Position {
  int row = 0;
  int column = 0;
};

// The input and the suggestion, wrapped at `columns` after a prompt of `start` columns.
struct InputRows {
  std::vector<Text> rows;
  std::vector<Position> at;  // where each code point of the line starts, and its end
};

class Wrapper {
 public:
  Wrapper(int columns, Text first) : columns_(columns), column_(static_cast<int>(first.width())) {
    rows_.push_back(std::move(first));
  }

  Position place(char32_t cp, const Style& style) {
    int w = char_width(cp);
    if (w > 0 && column_ + w > columns_) break_row();
    Position p{static_cast<int>(rows_.size()) - 1, column_};
    std::string bytes;
    base::text::append_utf8(bytes, cp);
    if (!pending_.empty() && !(pending_style_ == style)) flush();
    pending_ += bytes;
    pending_style_ = style;
    column_ += w;
    return p;
  }

  // Where the next character would go; a full row sends it to the start of the next one.
  Position here() const {
    if (column_ >= columns_) return {static_cast<int>(rows_.size()), 0};
    return {static_cast<int>(rows_.size()) - 1, column_};
  }

  std::vector<Text> finish() {
    flush();
    return std::move(rows_);
  }

 private:
  void flush() {
    if (!pending_.empty()) rows_.back().append(pending_, pending_style_);
    pending_.clear();
  }
  void break_row() {
    flush();
    rows_.emplace_back();
    column_ = 0;
  }

  int columns_;
  int column_;
  std::vector<Text> rows_;
  std::string pending_;
  Style pending_style_;
};

InputRows lay_out_input(const View& view, Text prompt, int columns) {
  Wrapper wrap(columns, std::move(prompt));
  InputRows out;
  const std::u32string& text = view.buffer.text();
  out.at.reserve(text.size() + 1);
  for (char32_t cp : text) out.at.push_back(wrap.place(cp, Style{}));
  out.at.push_back(wrap.here());
  Style dim = style_for(view.styles, "auto-suggestion");
  for (char32_t cp : clean_input(view.suggestion)) wrap.place(cp, dim);
  out.rows = wrap.finish();
  return out;
}

void add_right_prompt(const View& view, std::vector<Text>& input_rows, int columns) {
  if (view.right.empty() || input_rows.size() != 1) return;
  std::vector<Text> lines = fragment_lines(view.right, view.styles);
  const Text& right = lines.front();
  int width = static_cast<int>(right.width());
  if (width == 0) return;
  // It ends one column short of the edge, like the prompt's rules, and gives way as soon as
  // the input (or its suggestion) would come within a blank of it.
  int start = columns - 1 - width;
  int used = static_cast<int>(input_rows[0].width());
  if (used + 1 > start) return;
  input_rows[0] = input_rows[0].padded(static_cast<size_t>(start));
  input_rows[0].append(right);
}

}  // namespace

std::string Frame::plain() const {
  std::string out;
  for (const Text& row : rows) out += row.plain() + "\n";
  return out;
}

Frame lay_out(const View& view, WindowSize size, bool colour) {
  int columns = std::max(size.columns, 2);
  Frame frame;
  std::vector<Text> lines = fragment_lines(view.message, view.styles);
  for (size_t i = 0; i + 1 < lines.size(); ++i) frame.rows.push_back(lines[i].cut(static_cast<size_t>(columns)));
  int top = static_cast<int>(frame.rows.size());

  InputRows input = lay_out_input(view, lines.back().cut(static_cast<size_t>(columns - 1)), columns);
  add_right_prompt(view, input.rows, columns);
  Position cursor = input.at[view.buffer.cursor()];
  if (cursor.row >= static_cast<int>(input.rows.size())) input.rows.emplace_back();
  for (Text& row : input.rows) frame.rows.push_back(std::move(row));
  frame.cursor_row = top + cursor.row;
  frame.cursor_column = cursor.column;

  if (view.menu && !view.menu->items().empty()) {
    int room = size.rows > 0 ? size.rows - static_cast<int>(frame.rows.size()) : static_cast<int>(kMenuRows);
    size_t anchor = view.menu->original().cursor() -
                    std::min<size_t>(view.menu->original().cursor(), static_cast<size_t>(-view.menu->widest_start()));
    MenuPlace place{.indent = input.at[std::min(anchor, input.at.size() - 1)].column,
                    .columns = columns,
                    .rows = static_cast<size_t>(std::clamp(room, 0, static_cast<int>(kMenuRows))),
                    .colour = colour};
    for (Text& row : menu_rows(*view.menu, place, view.styles)) frame.rows.push_back(std::move(row));
  }
  return frame;
}

}  // namespace term::editor

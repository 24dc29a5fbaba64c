#include "dashboard/panels.h"

#include <algorithm>

#include "dashboard/header_footer.h"
#include "term/markup.h"
#include "term/sanitize.h"
#include "ui/badges.h"

namespace dashboard {

namespace {

// Bytes of a log line that are laid out at all; no terminal row is this wide.
constexpr std::size_t ROW_BYTES = 4096;

const term::Style DIM{.dim = true};
const term::Style BOLD_RED = term::Style{.fg = term::Color::standard(1), .bold = true};
const term::Style YELLOW{.fg = term::Color::standard(3)};
const term::Style REVERSE{.reverse = true};

term::Panel panel(std::string title, term::Drawing body) {
  return {.title = term::Text(std::move(title)), .body = std::move(body)};
}

term::Drawing rows_of(std::vector<term::Row> rows) {
  return [rows = term::Rows{std::move(rows)}](term::Canvas& c, const term::Rect& r) { rows.draw(c, r); };
}

bool attached(const Snapshot& state) { return state.ref && !state.ref->empty(); }

}  // namespace

std::pair<int, int> notebook_window(int count, int selected, std::optional<int> height) {
  count = std::max(0, count);
  if (!height || *height <= 0 || count <= *height) return {0, count};
  int start = std::max(0, std::min(selected - *height / 2, count - *height));
  return {start, start + *height};
}

term::Panel render_notebooks(const Snapshot& state, std::optional<int> height) {
  const int count = static_cast<int>(state.notebooks.size());
  auto [first, last] = notebook_window(count, state.selected, height);
  std::vector<term::Row> rows;
  for (int i = first; i < last; ++i) {
    const std::string& ref = state.notebooks[static_cast<size_t>(i)].ref;
    bool highlighted = i == state.selected;
    bool is_attached = attached(state) && ref == *state.ref;
    std::string line =
        std::string(highlighted ? ">" : " ") + (is_attached ? "●" : " ") + " " + (ref.empty() ? "—" : term::single_line(ref));
    rows.push_back({term::Text(line), highlighted ? REVERSE : term::Style{}});
  }
  if (rows.empty()) rows.push_back({term::Text("No notebooks yet.", DIM), {}});
  return panel("notebooks (" + std::to_string(count) + ")", rows_of(std::move(rows)));
}

term::Panel render_run(const Snapshot& state) {
  term::Grid grid{.columns = {{term::Align::Right, 0, DIM}, {term::Align::Left, 1}}, .gap = 2};
  auto add = [&](const char* label, term::Text value) { grid.rows.push_back({term::Text(label), std::move(value)}); };
  // Kaggle's texts (already without the credentials in use) kept to their row.
  add("kernel", term::Text(attached(state) ? term::single_line(*state.ref) : "nothing attached"));
  add("state", term::parse_markup(ui::status_badge(state.status.status.word())));
  add("stream", term::Text(state.follow ? "following" : "paused"));
  if (!state.status.failure.empty()) add("failure", term::Text(term::single_line(state.status.failure), BOLD_RED));
  if (!state.fatal.empty()) add("stopped", term::Text(term::single_line(state.fatal), BOLD_RED));
  if (!state.error.empty()) add("last error", term::Text(term::single_line(state.error), YELLOW));
  return panel("run", [grid = std::move(grid)](term::Canvas& c, const term::Rect& r) { grid.draw(c, r); });
}

term::Panel render_logs(const Snapshot& state, std::optional<int> height) {
  std::size_t total = state.logs.size();
  std::size_t shown = height && *height > 0 ? std::min(total, static_cast<std::size_t>(*height)) : total;
  std::vector<term::Row> rows;
  for (std::size_t i = total - shown; i < total; ++i) rows.push_back({term::Text(detail::one_row(state.logs[i])), {}});
  if (rows.empty()) rows.push_back({term::Text("No output yet.", DIM), {}});
  std::string title = attached(state) ? "logs — " + *state.ref : "logs";
  if (state.log_unconfirmed) title += "  ⚠ may hold two runs";
  if (!state.follow) title += "  (paused)";
  return panel(std::move(title), rows_of(std::move(rows)));
}

term::Region build_layout(const Snapshot& state, const std::optional<std::string>& now, std::optional<int> log_height,
                          std::optional<int> notebook_height) {
  auto region = [](std::string name, term::Panel p) {
    return term::Region(std::move(name), [p = std::move(p)](term::Canvas& c, const term::Rect& r) { p.draw(c, r); });
  };
  term::Region detail_column("detail");
  detail_column.ratio(2).column({region("run", render_run(state)).size(RUN_PANEL_HEIGHT),
                                 region("logs", render_logs(state, log_height))});
  term::Region body("body");
  body.row({region("notebooks", render_notebooks(state, notebook_height)).ratio(1), std::move(detail_column)});
  term::Region root("root");
  root.column({region("header", render_header(state, now)).size(3), std::move(body),
               region("footer", render_footer(state)).size(3)});
  return root;
}

namespace detail {

std::string one_row(std::string_view line) {
  std::string_view head = utf8_prefix(line, ROW_BYTES);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t lf = head.find('\n', start);
    std::string_view piece = head.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    size_t cr = piece.rfind('\r');
    if (cr != std::string_view::npos) piece.remove_prefix(cr + 1);
    out.append(piece);
    if (lf == std::string_view::npos) break;
    out += term::LINE_BREAK_MARK;
    start = lf + 1;
  }
  if (head.size() < line.size()) out += "…";
  return out;
}

}  // namespace detail

}  // namespace dashboard

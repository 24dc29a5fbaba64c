#include "shell/header.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/project_files.h"
#include "base/text.h"
#include "shell/builtins.h"
#include "state/identity.h"
#include "ui/banner.h"
#include "ui/console.h"
#include "ui/style.h"

namespace shell::repl {

namespace {

constexpr std::string_view SEPARATOR = "  ·  ";
constexpr std::string_view JOINT = " — try:  ";
constexpr std::string_view TRY = " try:  ";
constexpr std::string_view NO_PROJECT_LINE = "no project — try:  init train.ipynb  (or .py)";
constexpr std::string_view KEY_LINE = "  /  commands    ^C  cancel    ^D  exit";
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> KEYS = {{
    {"/", "commands"},
    {"^C", "cancel"},
    {"^D", "exit"},
}};

std::string blanks(int n) { return std::string(static_cast<size_t>(std::max(0, n)), ' '); }

std::string key_legend() {
  std::vector<std::string> pairs;
  for (const auto& [key, word] : KEYS) pairs.push_back(ui::style("success", key) + "  " + ui::style("muted", word));
  return base::text::join(pairs, "    ");
}

std::string state_line(const std::vector<std::string>& segments) {
  std::vector<std::string> styled;
  for (const std::string& s : segments) styled.push_back(ui::style("info", ui::literal(s)));
  return base::text::join(styled, ui::style("muted", SEPARATOR));
}

}  // namespace

void greet(const Session& session) {
  std::vector<std::string> lines;
  try {
    lines = header_markup(session);
  } catch (const std::exception&) {
    // A snapshot edited by hand or a sign-in file cut short is no reason to lose the shell.
    lines = {ui::style("muted", plain_banner())};
  }
  for (const std::string& line : lines) ui::emit(line);
}

bool room_for_art() { return width() >= static_cast<int>(ui::banner_width()) + 2; }

std::vector<std::string> header_markup(const Session& session) {
  std::vector<std::string> lines;
  std::string indent = "  ";
  if (!room_for_art()) {
    lines.push_back(ui::style("heading", state::identity::CLI_COMMAND) + " " + ui::style("info", state::identity::VERSION));
  } else {
    int w = width();
    int b = static_cast<int>(ui::banner_width());
    int pad = std::max(0, (w - b) / 2);
    int right_w = std::max(0, w - pad - b);
    std::vector<std::string> rows = ui::banner_markup();
    for (size_t i = 0; i < rows.size(); ++i) {
      auto [left, right] = side_panels(static_cast<int>(i), pad, right_w);
      lines.push_back(left + rows[i] + right);
    }
    lines.emplace_back();
    indent = blanks(pad + 2);
    lines.push_back(indent + ui::style("muted", state::identity::VERSION));
  }
  if (std::vector<std::string> segments = state_segments(); !segments.empty()) {
    lines.push_back(indent + state_line(segments));
  }
  lines.push_back(indent + style_next_step(next_step_line(session)));
  lines.push_back(indent + key_legend());
  return lines;
}

std::vector<std::string> header_lines(const Session& session) {
  std::vector<std::string> lines{std::string(state::identity::CLI_COMMAND) + " " + std::string(state::identity::VERSION)};
  if (std::vector<std::string> segments = state_segments(); !segments.empty()) {
    lines.push_back("  " + base::text::join(segments, SEPARATOR));
  }
  lines.push_back("  " + next_step_line(session));
  lines.emplace_back(KEY_LINE);
  return lines;
}

std::pair<std::string, std::string> side_panels(int row, int left_w, int right_w) {
  std::u32string pattern = base::text::decode(TRACE_ROWS[static_cast<size_t>(row) % TRACE_ROWS.size()]);
  auto length = static_cast<int>(pattern.size());
  std::string left;
  if (int field = left_w - 1; field >= TRACE_MIN) {
    int take = std::min(field, length);
    std::string piece = base::text::encode(std::u32string_view(pattern).substr(static_cast<size_t>(length - take)));
    left = style_trace(blanks(field - take) + piece) + " ";
  } else {
    left = blanks(left_w);
  }
  std::string right;
  if (int field = right_w - 2; field >= TRACE_MIN) {
    std::u32string reversed(pattern.rbegin(), pattern.rend());
    int take = std::min(field, length);
    std::string piece = base::text::encode(std::u32string_view(reversed).substr(0, static_cast<size_t>(take)));
    // Appended rather than `" " + ...`: g++ 12 -O3 misreads that insert as a huge copy.
    right += ' ';
    right += style_trace(piece + blanks(field - take));
  } else {
    right = blanks(right_w - 1);
  }
  return {left, right};
}

std::string style_trace(std::string_view text) {
  std::u32string nodes = base::text::decode(TRACE_NODES);
  std::string out;
  for (char32_t cp : base::text::decode(text)) {
    std::string glyph = base::text::encode(std::u32string(1, cp));
    if (cp == U' ') {
      out += glyph;
    } else {
      out += ui::style(nodes.find(cp) != std::u32string::npos ? "success" : "muted", glyph);
    }
  }
  return out;
}

std::vector<std::string> state_segments() {
  std::vector<std::string> segments;
  if (std::optional<std::string> user = cached_username(); user && !user->empty()) segments.push_back(shown(*user));
  if (std::optional<double> left = cached_gpu_hours()) segments.push_back("GPU " + hours(*left) + "h left");
  return segments;
}

std::string next_step_line(const Session& session) {
  if (!session.project) return std::string(NO_PROJECT_LINE);
  std::string label = session.label();
  if (label.empty()) label = session.project->string();
  std::error_code ec;
  bool marked = std::filesystem::exists(*session.project / base::KERNEL_METADATA_FILE, ec);
  return shown(label) + std::string(JOINT) + (marked ? "execute" : "init");
}

std::string style_next_step(std::string_view line) {
  size_t at = line.find(TRY);
  if (at == std::string_view::npos) return ui::style("muted", ui::literal(base::text::strip(line)));
  std::string situation = base::text::strip(line.substr(0, at));
  std::string command = base::text::strip(line.substr(at + TRY.size()));
  return ui::style("muted", ui::literal(situation) + std::string(TRY)) + ui::style("success", command);
}

std::string plain_banner() {
  return std::string(state::identity::CLI_COMMAND) + " " + std::string(state::identity::VERSION) +
         " — 'help' for builtins, 'exit' to leave.";
}

}  // namespace shell::repl

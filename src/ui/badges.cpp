/*
 * Turns a state word into a badge and builds the lines that show it. The word is normalised to a
 * key, looked up in BADGES and styled in its role. The line functions build their text inside the
 * callback given to emit_built, because style() must run while the destination stream is set as
 * the styling target.
 */
#include "ui/badges.h"

#include <ctime>

#include "base/text.h"
#include "ui/detail.h"
#include "ui/style.h"

namespace ui {
namespace {

// A given timestamp is used as it stands, without a check of its format.
std::string clock_text(const std::optional<std::string>& timestamp) {
  if (timestamp && !timestamp->empty()) return *timestamp;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

// "[12:00:00]" as literal text. Built by appending: g++ 12 -O3 misreads `"[" + string` (an
// insert at the front) as a copy of impossible size and warns.
std::string stamp(const std::optional<std::string>& timestamp) {
  std::string text = "[";
  text += clock_text(timestamp);
  text += ']';
  return literal(text);
}

}  // namespace

std::string badge_key(std::string_view status) {
  std::string key = base::text::lower_ascii(base::text::strip(status));
  // Blanks at the ends are already stripped, so only inner ones become "_": " Cancel-Requested "
  // gives "cancel_requested".
  for (char& c : key) {
    if (c == '-' || c == ' ') c = '_';
  }
  return key;
}

std::string status_badge(std::string_view status) {
  const std::string key = badge_key(status);
  // The fallback label is a view into `key`, which must therefore live until the line is built.
  Badge badge{"●", "muted", key.empty() ? std::string_view("unknown") : std::string_view(key)};
  for (const auto& [name, known] : BADGES) {
    if (name == key) badge = known;
  }
  return style(badge.role, std::string(badge.glyph) + " " + literal(badge.label));
}

void status_line(std::string_view status) {
  detail::emit_built(false, [&] { return "\n  Status:   " + status_badge(status); });
}

void tick_line(std::string_view status, std::optional<double> waited,
               std::optional<std::string> timestamp) {
  detail::emit_built(false, [&] {
    std::string line = "  ";
    line += stamp(timestamp);
    line += "  ";
    line += status_badge(status);
    // Zero decimals: 12.4 is shown as "(waited 12s)".
    if (waited) line += literal("  (waited " + base::text::fixed(*waited, 0) + "s)");
    return line;
  });
}

void transition_line(std::string_view status, std::optional<std::string> timestamp) {
  detail::emit_built(false, [&] {
    std::string line = "\n  ";
    line += stamp(timestamp);
    line += "  ";
    line += status_badge(status);
    return line;
  });
}

void tracker_line(std::string_view text) {
  // Marked literal so that brackets in the log text are not read as markup.
  detail::emit_built(false, [&] { return style("muted", literal("  " + std::string(text))); });
}

}  // namespace ui

#include "ui/style.h"

#include "term/markup.h"
#include "ui/detail.h"
#include "ui/output.h"

namespace ui {

const PaletteEntry& palette_entry(std::string_view role) {
  for (const auto& [name, entry] : PALETTE) {
    if (name == role) return entry;
  }
  return PALETTE.back().second;
}

std::string style(std::string_view role, std::string_view text) {
  const PaletteEntry& entry = palette_entry(role);
  if (is_rich()) {
    if (entry.rich.empty()) return std::string(text);
    std::string out;
    out.append("[").append(entry.rich).append("]").append(text);
    out.append("[/").append(entry.rich).append("]");
    return out;
  }
  if (entry.ansi.empty() || !supports_color(detail::styling_target())) return std::string(text);
  std::string out(entry.ansi);
  out.append(text).append(RESET);
  return out;
}

std::string literal(std::string_view text) {
  return is_rich() ? term::escape_markup(text) : std::string(text);
}

}  // namespace ui

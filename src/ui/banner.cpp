/*
 * Builds the wordmark in two forms: with raw colour sequences for the help text, and as markup for
 * the styled renderer. Both take their rows from the same split and pick a colour by row index.
 */
#include "ui/banner.h"

#include <algorithm>

#include "base/text.h"
#include "state/identity.h"
#include "ui/output.h"
#include "ui/style.h"

namespace ui {
namespace {

constexpr std::string_view kNameColour = "\x1b[1;38;5;114m";

std::vector<std::string> rows() { return base::text::split(state::identity::BANNER_ART, "\n"); }

}  // namespace

std::string banner_art() {
  if (!supports_color()) return std::string(state::identity::BANNER_ART);
  std::vector<std::string> coloured;
  std::vector<std::string> art = rows();
  for (size_t i = 0; i < art.size(); ++i) {
    // Each row is reset so its colour ends before the line feed. The modulo starts the ramp again
    // at a seventh row.
    coloured.push_back(std::string(BANNER_RAMP[i % BANNER_RAMP.size()]) + art[i] +
                       std::string(RESET));
  }
  return base::text::join(coloured, "\n");
}

std::string banner() {
  std::string name(state::identity::APP_NAME);
  if (supports_color()) name = std::string(kNameColour) + name + std::string(RESET);
  return "\b\n" + banner_art() + "\n  " + name +
         " — run Kaggle GPU/CPU notebooks from your terminal\n\n"
         "Use your own Kaggle account (free or paid) without the web UI friction.\n"
         "All file storage stays on YOUR local machine.\n";
}

std::vector<std::string> banner_markup() {
  std::vector<std::string> art = rows();
  // The plain renderer does not read markup, so tags would show up as text.
  if (!is_rich()) return art;
  for (size_t i = 0; i < art.size(); ++i) {
    std::string_view name = BANNER_RAMP_RICH[i % BANNER_RAMP_RICH.size()];
    std::string line;
    // Gives "[color(31)]", the row, then "[/color(31)]". The row goes in unescaped, so the art
    // must hold nothing that reads as a tag.
    line.append("[").append(name).append("]").append(art[i]).append("[/").append(name).append("]");
    art[i] = std::move(line);
  }
  return art;
}

size_t banner_width() {
  size_t widest = 0;
  for (const std::string& row : rows()) widest = std::max(widest, base::text::length(row));
  return widest;
}

}  // namespace ui

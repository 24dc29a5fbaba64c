#include "term/rule.h"

#include <string>

namespace term {
namespace {

std::string dashes(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += "─";
  return out;
}

}  // namespace

Text rule(const Text& title, size_t width, const Style& line_style) {
  Text out;
  if (title.empty() || width < 5) {
    out.append(dashes(width), line_style);
    return out;
  }
  Text shown = title.ellipsized(width - 4);
  size_t rest = width - shown.width() - 2;
  size_t left = rest / 2;
  out.append(dashes(left), line_style).append(" ").append(shown).append(" ");
  out.append(dashes(rest - left), line_style);
  return out;
}

}  // namespace term

/*
 * Turns style words into colours and attribute flags, layers one style over another, and writes
 * the result as an SGR sequence. Parsing lowercases the text and gives nothing as soon as a word
 * fits neither an attribute nor a colour. On writing, a colour too rich for the depth is reduced
 * in steps, from RGB to a palette index and from there to one of the 16 standard colours, each
 * time by the smallest squared RGB distance.
 */
#include "term/style.h"

#include <array>
#include <vector>

#include "base/text.h"

namespace term {
namespace {

// The order matters: a name's position is its colour number, which color_params adds to 30 or 40,
// and position plus 8 is the bright variant.
constexpr std::array<std::string_view, 8> kColorNames = {"black", "red",     "green", "yellow",
                                                         "blue",  "magenta", "cyan",  "white"};

// The xterm default palette of the 16 standard colours.
constexpr std::array<std::array<int, 3>, 16> kStandardRgb = {{
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0},
    {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
    {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0},
    {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255},
}};

// Takes digits only, so signs and empty text are refused. The limit of three digits keeps n at 999
// or less before the check against `max`.
std::optional<int> parse_small_int(std::string_view s, int max) {
  if (s.empty() || s.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

// Knows lowercase digits only, which Color::parse ensures by lowering its input first. "5f" gives
// 5 * 16 + 15 = 95.
std::optional<int> hex_pair(std::string_view s) {
  int n = 0;
  for (char c : s) {
    n *= 16;
    if (c >= '0' && c <= '9') n += c - '0';
    else if (c >= 'a' && c <= 'f') n += c - 'a' + 10;
    else return std::nullopt;
  }
  return n;
}

// Indexes 16 to 231 form a 6x6x6 cube and 232 to 255 a grey ramp. For 110, i is 94, its cube
// digits are 2, 3 and 4, and the result is {135, 175, 215}.
std::array<int, 3> indexed_rgb(int n) {
  if (n < 16) return kStandardRgb[static_cast<size_t>(n)];
  if (n >= 232) {
    int v = 8 + (n - 232) * 10;
    return {v, v, v};
  }
  int i = n - 16;
  auto level = [](int c) { return c == 0 ? 0 : 55 + c * 40; };
  return {level(i / 36), level((i / 6) % 6), level(i % 6)};
}

int distance(const std::array<int, 3>& a, int r, int g, int b) {
  int dr = a[0] - r, dg = a[1] - g, db = a[2] - b;
  return dr * dr + dg * dg + db * db;
}

// The SGR parameters of a colour at a depth; `base` is 30 for foreground, 40 for background.
std::string color_params(const Color& c, ColorDepth depth, int base) {
  if (depth == ColorDepth::None || depth == ColorDepth::Mono) return {};
  Color use = c;
  // The two reductions must run in this order, because the second picks up the index made by the
  // first. At Standard depth, RGB (95, 0, 0) becomes index 52 and then standard colour 1, written
  // as "31" for the foreground.
  if (use.kind == Color::Kind::Rgb && depth != ColorDepth::TrueColor) {
    use = Color::indexed(nearest_indexed(c.r, c.g, c.b));
  }
  if (use.kind == Color::Kind::Indexed && depth == ColorDepth::Standard) {
    use = Color::standard(nearest_standard(use.index));
  }
  switch (use.kind) {
    case Color::Kind::Default: return std::to_string(base + 9);
    case Color::Kind::Standard:
      // Bright colours have a range of their own: 9 gives 30 + 60 + 9 - 8 = 91 as foreground and
      // 101 as background.
      return use.index < 8 ? std::to_string(base + use.index)
                           : std::to_string(base + 60 + use.index - 8);
    case Color::Kind::Indexed: return std::to_string(base + 8) + ";5;" + std::to_string(use.index);
    case Color::Kind::Rgb:
      return std::to_string(base + 8) + ";2;" + std::to_string(use.r) + ";" +
             std::to_string(use.g) + ";" + std::to_string(use.b);
  }
  return {};
}

// The pointer leads into `s`, so it is good only while that style lives. Null tells Style::parse
// to try the word as a colour, or to fail after "not".
std::optional<bool>* attribute(Style& s, std::string_view word) {
  if (word == "bold" || word == "b") return &s.bold;
  if (word == "dim" || word == "d") return &s.dim;
  if (word == "italic" || word == "i") return &s.italic;
  if (word == "underline" || word == "u") return &s.underline;
  if (word == "blink") return &s.blink;
  if (word == "reverse" || word == "r") return &s.reverse;
  if (word == "strike" || word == "s") return &s.strike;
  return nullptr;
}

}  // namespace

int nearest_indexed(int r, int g, int b) {
  // The search leaves out indexes 0 to 15, whose actual colours terminal themes commonly change.
  int best = 16;
  int best_distance = distance(indexed_rgb(16), r, g, b);
  for (int n = 17; n < 256; ++n) {
    int d = distance(indexed_rgb(n), r, g, b);
    if (d < best_distance) {
      best = n;
      best_distance = d;
    }
  }
  return best;
}

int nearest_standard(int indexed) {
  if (indexed < 16) return indexed;
  auto rgb = indexed_rgb(indexed);
  int best = 0;
  int best_distance = distance(kStandardRgb[0], rgb[0], rgb[1], rgb[2]);
  for (int n = 1; n < 16; ++n) {
    int d = distance(kStandardRgb[static_cast<size_t>(n)], rgb[0], rgb[1], rgb[2]);
    if (d < best_distance) {
      best = n;
      best_distance = d;
    }
  }
  return best;
}

std::optional<Color> Color::parse(std::string_view raw) {
  std::string name = base::text::lower_ascii(raw);
  std::string_view s = name;
  if (s == "default") return Color{};
  for (size_t i = 0; i < kColorNames.size(); ++i) {
    if (s == kColorNames[i]) return standard(static_cast<int>(i));
    if (s.size() == 7 + kColorNames[i].size() && s.substr(0, 7) == "bright_" &&
        s.substr(7) == kColorNames[i]) {
      return standard(static_cast<int>(i) + 8);
    }
  }
  // For "color(31)" the size is 9, so the substring takes 2 characters from position 6. A size
  // above 7 means at least one character stands between the parentheses.
  if (s.size() > 7 && s.substr(0, 6) == "color(" && s.back() == ')') {
    if (auto n = parse_small_int(s.substr(6, s.size() - 7), 255)) return indexed(*n);
    return std::nullopt;
  }
  if (s.size() == 7 && s[0] == '#') {
    auto r = hex_pair(s.substr(1, 2)), g = hex_pair(s.substr(3, 2)), b = hex_pair(s.substr(5, 2));
    if (r && g && b) return rgb(*r, *g, *b);
    return std::nullopt;
  }
  if (s.size() > 5 && s.substr(0, 4) == "rgb(" && s.back() == ')') {
    auto parts = base::text::split(s.substr(4, s.size() - 5), ",");
    if (parts.size() != 3) return std::nullopt;
    std::array<int, 3> v{};
    for (size_t i = 0; i < 3; ++i) {
      // Blanks around a number are accepted here, but Style::parse has already split its words at
      // blanks, so within a style the form is written without them.
      auto n = parse_small_int(base::text::strip(parts[i]), 255);
      if (!n) return std::nullopt;
      v[i] = *n;
    }
    return rgb(v[0], v[1], v[2]);
  }
  return std::nullopt;
}

std::optional<Style> Style::parse(std::string_view spec) {
  Style style;
  std::vector<std::string> words = base::text::split_whitespace(spec);
  // "none" counts only as the sole word; beside others it is an unknown word and fails. An empty
  // spec skips the loop and gives the same empty style.
  if (words.size() == 1 && base::text::lower_ascii(words[0]) == "none") return style;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string word = base::text::lower_ascii(words[i]);
    if (word == "not" || word == "on") {
      if (i + 1 == words.size()) return std::nullopt;
      // Moves `i` on, so the word after "not" or "on" is consumed here and not read again as a
      // foreground colour or attribute.
      std::string next = base::text::lower_ascii(words[++i]);
      if (word == "not") {
        auto* attr = attribute(style, next);
        if (!attr) return std::nullopt;
        *attr = false;
      } else {
        auto color = Color::parse(next);
        if (!color) return std::nullopt;
        style.bg = color;
      }
      continue;
    }
    // Later words replace earlier ones: "red blue" ends with a blue foreground, and "bold not
    // bold" with bold set to false.
    if (auto* attr = attribute(style, word)) {
      *attr = true;
    } else if (auto color = Color::parse(word)) {
      style.fg = color;
    } else {
      return std::nullopt;
    }
  }
  return style;
}

// A style from "not bold" is not empty: its false is a set value that can switch off bold beneath
// it.
bool Style::empty() const { return *this == Style{}; }

Style Style::combined(const Style& over) const {
  Style out = *this;
  auto take = [](auto& mine, const auto& theirs) {
    // Tests whether the field is set, not its value, so an explicit false in `over` replaces a
    // true here.
    if (theirs) mine = theirs;
  };
  take(out.fg, over.fg);
  take(out.bg, over.bg);
  take(out.bold, over.bold);
  take(out.dim, over.dim);
  take(out.italic, over.italic);
  take(out.underline, over.underline);
  take(out.blink, over.blink);
  take(out.reverse, over.reverse);
  take(out.strike, over.strike);
  return out;
}

std::string Style::sgr(ColorDepth depth) const {
  if (depth == ColorDepth::None) return {};
  std::vector<std::string> params;
  auto flag = [&](const std::optional<bool>& on, const char* code) {
    if (on.value_or(false)) params.emplace_back(code);
  };
  flag(bold, "1");
  flag(dim, "2");
  flag(italic, "3");
  flag(underline, "4");
  flag(blink, "5");
  flag(reverse, "7");
  flag(strike, "9");
  // The sequence starts from the terminal's default state, so a Default colour needs no parameter.
  // It still matters in combined, where it replaces a colour beneath.
  if (fg && fg->kind != Color::Kind::Default) {
    if (auto p = color_params(*fg, depth, 30); !p.empty()) params.push_back(p);
  }
  if (bg && bg->kind != Color::Kind::Default) {
    if (auto p = color_params(*bg, depth, 40); !p.empty()) params.push_back(p);
  }
  // Without this check the result would be an SGR sequence with no parameters, which terminals
  // read as a reset.
  if (params.empty()) return {};
  return "\x1b[" + base::text::join(params, ";") + "m";
}

}  // namespace term

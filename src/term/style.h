// Styles of terminal text: colours and attributes, parsed from names such as
// "bold green", "color(31)", "#5f6b60 on #181c18", and written as SGR at a colour depth.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "term/terminal.h"

namespace term {

struct Color {
  enum class Kind : std::uint8_t { Default, Standard, Indexed, Rgb };
  Kind kind = Kind::Default;  ///< Default: the terminal's own colour
  std::uint8_t index = 0;     ///< 0–15 for Standard, 0–255 for Indexed
  std::uint8_t r = 0, g = 0, b = 0;

  static Color standard(int n) { return {Kind::Standard, static_cast<std::uint8_t>(n)}; }
  static Color indexed(int n) { return {Kind::Indexed, static_cast<std::uint8_t>(n)}; }
  static Color rgb(int r, int g, int b) {
    return {Kind::Rgb, 0, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
            static_cast<std::uint8_t>(b)};
  }
  /// A colour name ("green", "bright_black", "default"), "color(N)", "#rrggbb" or
  /// "rgb(r,g,b)"; nothing when the text names no colour.
  static std::optional<Color> parse(std::string_view name);

  friend bool operator==(const Color&, const Color&) = default;
};

/// A style; an attribute or colour left unset inherits from the style beneath it.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  std::optional<bool> bold, dim, italic, underline, blink, reverse, strike;

  /// Words separated by blanks: attribute names (bold/b, dim/d, italic/i, underline/u,
  /// blink, reverse/r, strike/s), "not <attribute>", a foreground colour, and "on <colour>"
  /// for the background; "" and "none" give the empty style. Nothing when a word is unknown.
  static std::optional<Style> parse(std::string_view spec);

  /// True when the style sets nothing.
  bool empty() const;
  /// This style with every field that `over` sets taken from `over`.
  Style combined(const Style& over) const;
  /// The SGR sequence that switches this style on from the default ("" when it changes
  /// nothing at this depth); colours are reduced to what the depth allows.
  std::string sgr(ColorDepth depth) const;

  friend bool operator==(const Style&, const Style&) = default;
};

/// The sequence that returns to the default style.
inline constexpr std::string_view SGR_RESET = "\x1b[0m";

/// The xterm 256-colour index nearest to an RGB colour, and the standard colour (0–15)
/// nearest to a 256-colour index.
int nearest_indexed(int r, int g, int b);
int nearest_standard(int indexed);

}  // namespace term

// The slug Kaggle makes of a title, and how long Kaggle takes a kernel's slug and title.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

/// How many characters (code points) Kaggle takes in a kernel's slug and in its title.
inline constexpr std::size_t KERNEL_NAME_MIN = 5;
inline constexpr std::size_t KERNEL_NAME_MAX = 50;

/// Whether Kaggle's client refuses a push for its kernel's name: a slug (the id's part after
/// "/") shorter than KERNEL_NAME_MIN, or a title that is given (not empty) and shorter than
/// that. The one rule init warns by and a push refuses by.
bool short_kernel_slug(std::string_view slug);
bool short_kernel_title(std::string_view title);

/// What Kaggle's client makes of a title with python-slugify's slugify() at its default
/// settings, the slug Kaggle names a new kernel by: each run of "'" becomes "-"; the text is
/// read in ASCII (icu::ascii_reading: "Straße" → "Strasse", "数据" → "Shu Ju "); HTML character
/// references are decoded (html::decode_references: "&amp;" → "&"); what they made is
/// decomposed (NFKD) and lower-cased; the "'" the reading or the references made are dropped,
/// and so is a "," between two digits ("1,000" → "1000"); every run of characters other than
/// a-z, 0-9 and "-" becomes "-", runs of "-" one, and none is left at either end. Empty when
/// nothing of the title survives. Throws icu::Missing when a title beyond ASCII meets no ICU.
std::string slugify(std::string_view title);

}  // namespace base

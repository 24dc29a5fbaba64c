#include "base/text_case.h"

#include <locale.h>
#include <wctype.h>

#include "base/text.h"

namespace base::text {

namespace {

/// glibc's C.UTF-8 locale carries the Unicode case tables whatever the process locale is.
locale_t unicode_ctype() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t simple_lower(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  locale_t loc = unicode_ctype();
  return loc ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

bool is_cased(char32_t cp) {
  locale_t loc = unicode_ctype();
  if (!loc) return (cp | 32) >= 'a' && (cp | 32) <= 'z';
  return ::iswupper_l(static_cast<wint_t>(cp), loc) || ::iswlower_l(static_cast<wint_t>(cp), loc);
}

/// The commonest case-ignorable characters: apostrophes, word-inner punctuation, combining marks.
bool is_case_ignorable(char32_t cp) {
  return cp == '\'' || cp == '.' || cp == ':' || cp == '^' || cp == '`' || cp == 0xAD || cp == 0xB7 ||
         cp == 0x2019 || (cp >= 0x300 && cp <= 0x36F);
}

/// Unicode's Final_Sigma condition: a cased letter before (skipping case-ignorables), none after.
bool final_sigma(const std::u32string& cps, size_t at) {
  size_t i = at;
  bool before = false;
  while (i > 0) {
    char32_t c = cps[--i];
    if (is_case_ignorable(c)) continue;
    before = is_cased(c);
    break;
  }
  if (!before) return false;
  for (size_t j = at + 1; j < cps.size(); ++j) {
    if (is_case_ignorable(cps[j])) continue;
    return !is_cased(cps[j]);
  }
  return true;
}

}  // namespace

std::string lower(std::string_view utf8) {
  std::u32string cps = decode(utf8);
  std::u32string out;
  out.reserve(cps.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    char32_t cp = cps[i];
    if (cp == 0x130) {  // the one unconditional mapping to two code points
      out += U"i\u0307";
    } else if (cp == 0x3A3) {
      out += final_sigma(cps, i) ? U'\u03C2' : U'\u03C3';
    } else {
      out += simple_lower(cp);
    }
  }
  return encode(out);
}

}  // namespace base::text

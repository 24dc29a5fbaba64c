// The terminal sanitiser: whatever comes in, nothing that moves the cursor, retitles the
// window, writes the clipboard or queries the terminal comes out; only colour may pass, and
// only when asked for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz_support.h"
#include "term/sanitize.h"

namespace {

// Where the "ESC [ params m" starting at `i` ends, or npos when it is not exactly that.
size_t sgr_end(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i + 1] != '[') return std::string_view::npos;
  size_t j = i + 2;
  while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';' || s[j] == ':')) ++j;
  return j < s.size() && s[j] == 'm' ? j + 1 : std::string_view::npos;
}

void check_safe(std::string_view in, std::string_view out, const term::SanitizeOptions& o) {
  FUZZ_CHECK(base::text::valid_utf8(out), "output is not UTF-8: " + fuzz::printable(out));
  for (size_t i = 0; i < out.size();) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c == 0x1B) {
      size_t end = o.keep_sgr ? sgr_end(out, i) : std::string_view::npos;
      FUZZ_CHECK(end != std::string_view::npos,
                 "an escape sequence survived: " + fuzz::printable(in) + " -> " + fuzz::printable(out));
      i = end;
      continue;
    }
    bool allowed = c >= 0x20 || c == '\t' || (c == '\n' && o.keep_newlines);
    FUZZ_CHECK(allowed && c != 0x7F, "a control byte survived: " + fuzz::printable(in) + " -> " + fuzz::printable(out));
    // U+0080..U+009F (C2 80..C2 9F) are the 8-bit controls, CSI and OSC among them.
    bool c1 = c == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F;
    FUZZ_CHECK(!c1, "an 8-bit control survived: " + fuzz::printable(in) + " -> " + fuzz::printable(out));
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  term::SanitizeOptions o;
  o.keep_sgr = data[0] & 1;
  o.keep_newlines = data[0] & 2;
  o.reset_after_sgr = data[0] & 4;
  std::string_view in = fuzz::as_text(data + 1, size - 1);

  std::string out = term::sanitize(in, o);
  check_safe(in, out, o);
  if (term::is_clean(in, o)) FUZZ_CHECK(out == in, "clean text was changed: " + fuzz::printable(in));

  // Without colour the result is clean and sanitising again changes nothing; with colour, what
  // is left once the colour is taken out is clean.
  std::string plain = o.keep_sgr ? term::strip_sgr(out) : out;
  FUZZ_CHECK(term::is_clean(plain, o), "the result is not clean: " + fuzz::printable(out));
  if (!o.keep_sgr) FUZZ_CHECK(term::sanitize(out, o) == out, "a second pass changed " + fuzz::printable(out));
  return 0;
}

/*
 * Recognises a palette line and builds its menu from the flattened command entries. Labels and
 * query pass through the same casefold before any comparison, so both sides must keep using it;
 * the entries offered carry their original spelling.
 */
#include "shell/completion/palette.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"
#include "base/text_case.h"
#include "commands/palette.h"
#include "shell/completion/line.h"

namespace shell::completion {

namespace text = base::text;

namespace {

// Where full case folding differs from lower-casing: the characters that fold to more than
// their lower-case form (sharp s, long s, the Latin ligatures and the like).
constexpr std::array<std::pair<char32_t, std::u32string_view>, 19> kFoldings = {{
    {U'\u00DF', U"ss"},      {U'\u1E9E', U"ss"},  {U'\u017F', U"s"},   {U'\u0149', U"\u02BCn"},
    {U'\u01F0', U"j\u030C"}, {U'\u1E96', U"h\u0331"}, {U'\u1E97', U"t\u0308"}, {U'\u1E98', U"w\u030A"},
    {U'\u1E99', U"y\u030A"}, {U'\u1E9A', U"a\u02BE"}, {U'\uFB00', U"ff"},  {U'\uFB01', U"fi"},
    {U'\uFB02', U"fl"},      {U'\uFB03', U"ffi"}, {U'\uFB04', U"ffl"}, {U'\uFB05', U"st"},
    {U'\uFB06', U"st"},      {U'\u03C2', U"\u03C3"}, {U'\u1E9B', U"\u1E61"},
}};

// Expects both sides already folded. Dashes are dropped from the label's words only, so dir finds
// --dir, while a query that starts with a dash can match only at the label's very start.
bool word_starts_with(std::string_view label, std::string_view query) {
  for (const std::string& word : text::split(label, " ")) {
    std::string_view w = word;
    while (!w.empty() && w.front() == '-') w.remove_prefix(1);
    if (w.substr(0, query.size()) == query) return true;
  }
  return false;
}

}  // namespace

// A blank after the word finishes it: /ru opens the palette, but with a blank behind it the word
// is a token and the palette is over.
bool opens_palette(std::string_view text_before_cursor) {
  SplitLine split = split_line(text_before_cursor);
  return split.tokens.empty() && text::starts_with(split.word, PALETTE_PREFIX);
}

namespace detail {

// Lower-casing comes first and the table handles what it leaves, so Straße and STRASSE both become
// strasse.
std::string casefold(std::string_view utf8) {
  std::u32string folded;
  for (char32_t c : text::decode(text::lower(utf8))) {
    auto it = std::find_if(kFoldings.begin(), kFoldings.end(), [c](const auto& f) { return f.first == c; });
    if (it == kFoldings.end()) folded += c;
    else folded += it->second;
  }
  return text::encode(folded);
}

std::vector<Candidate> palette(const cli::Command& group, std::string_view query) {
  // For the query st, status goes before run start even if it is listed after it.
  std::vector<Candidate> whole, later;
  std::string q = casefold(query);
  for (auto& [label, help] : commands::palette::entries(group)) {
    std::string l = casefold(label);
    if (q.empty() || text::starts_with(l, q)) whole.push_back({std::move(label), std::move(help)});
    else if (word_starts_with(l, q)) later.push_back({std::move(label), std::move(help)});
  }
  whole.insert(whole.end(), std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()));
  return whole;
}

}  // namespace detail
}  // namespace shell::completion

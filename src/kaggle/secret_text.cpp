#include "kaggle/secret_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>

#include "base/shown_view.h"
#include "kaggle/credentials.h"

namespace kaggle {

namespace {

constexpr std::size_t SHORTEST_SECRET = 4;

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What a token, a key or the Basic form of a pair is made of: a secret never runs across any
// other character.
bool secret_char(char c) { return alnum(c) || c == '_' || c == '-' || c == '+' || c == '/' || c == '='; }

// Longer runs of secret characters than this are no secret still being read: a piece ending
// in one goes on whole.
constexpr std::size_t LONGEST_HELD = 4096;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the prefix starts at `at`, in any case.
bool prefix_at(std::string_view text, std::size_t at) {
  if (text.size() - at < ACCESS_TOKEN_PREFIX.size()) return false;
  for (std::size_t i = 0; i < ACCESS_TOKEN_PREFIX.size(); ++i) {
    if (lower(text[at + i]) != lower(ACCESS_TOKEN_PREFIX[i])) return false;
  }
  return true;
}

std::string base64(std::string_view bytes) {
  static constexpr char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += DIGITS[(n >> 18) & 63];
    out += DIGITS[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? DIGITS[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? DIGITS[n & 63] : '=';
  }
  return out;
}

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether a token may start at `at`: it is no part of a longer run of letters and digits.
bool free_before(std::string_view text, std::size_t at) { return at == 0 || !alnum(text[at - 1]); }

// The end of the token whose prefix stands at `at`, or `at` when what follows the prefix is no
// token's: TOKEN_DIGITS hexadecimal digits, the run of letters and digits ending there.
std::size_t token_end(std::string_view text, std::size_t at) {
  if (!free_before(text, at)) return at;
  const std::size_t digits = at + ACCESS_TOKEN_PREFIX.size();
  if (text.size() - digits < TOKEN_DIGITS) return at;
  for (std::size_t i = digits; i < digits + TOKEN_DIGITS; ++i) {
    if (!hex(text[i])) return at;
  }
  const std::size_t end = digits + TOKEN_DIGITS;
  return end == text.size() || !alnum(text[end]) ? end : at;
}

// Every access token in `text` replaced; a text without one is copied whole.
std::string hide_tokens(std::string_view text) {
  const std::vector<TextSpan> spans = token_spans(text);
  if (spans.empty()) return std::string(text);
  std::string out;
  std::size_t shown_to = 0;
  for (const TextSpan& span : spans) {
    out.append(text, shown_to, span.start - shown_to).append(HIDDEN_SECRET);
    shown_to = span.end;
  }
  out.append(text, shown_to);
  return out;
}

// In one search over the text: find() stops at every place the secret's first character
// stands, and a key's first digit stands all over a log.
void replace_every(std::string& text, const std::string& secret) {
  const std::boyer_moore_horspool_searcher search(secret.begin(), secret.end());
  auto at = std::search(text.cbegin(), text.cend(), search);
  if (at == text.cend()) return;
  std::string out;
  auto shown_to = text.cbegin();
  for (; at != text.cend(); at = std::search(shown_to, text.cend(), search)) {
    out.append(shown_to, at).append(HIDDEN_SECRET);
    shown_to = at + static_cast<std::ptrdiff_t>(secret.size());
  }
  out.append(shown_to, text.cend());
  text = std::move(out);
}

std::uint64_t piece_at(std::string_view text, std::size_t at) {
  static_assert(SECRET_PIECE == sizeof(std::uint64_t));
  std::uint64_t piece = 0;
  std::memcpy(&piece, text.data() + at, sizeof piece);
  return piece;
}

constexpr std::size_t PIECE_FILTER_WORDS = 1024;  // 65,536 bits

std::size_t filter_bit(std::uint64_t piece) {
  return static_cast<std::size_t>((piece * 0x9E3779B97F4A7C15ULL) >> 48);
}

std::size_t pair_at(std::string_view text, std::size_t at) {
  return static_cast<std::size_t>(static_cast<unsigned char>(text[at])) << 8 |
         static_cast<unsigned char>(text[at + 1]);
}

// Where the runs of text made of pieces of `secrets` stand (SECRET_PIECE characters in a row of
// one of them): what is left of a secret the text was cut through, a log whose writer put it
// out in two parts, say.
std::vector<TextSpan> piece_spans(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::uint64_t> pieces;
  std::array<bool, 256> in_a_secret{};
  // A bit for each piece's hash: nearly every place of a long text is passed on one look.
  std::array<std::uint64_t, PIECE_FILTER_WORDS> maybe{};
  std::array<std::uint64_t, PIECE_FILTER_WORDS> pairs{};  // the two-character runs of the secrets
  for (const std::string& secret : secrets) {
    if (secret.size() < SECRET_PIECE) continue;  // hidden whole or not at all
    for (std::size_t at = 0; at + SECRET_PIECE <= secret.size(); ++at) {
      const std::uint64_t piece = piece_at(secret, at);
      pieces.push_back(piece);
      const std::size_t bit = filter_bit(piece);
      maybe[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    for (char c : secret) in_a_secret[static_cast<unsigned char>(c)] = true;
    for (std::size_t at = 0; at + 1 < secret.size(); ++at) {
      const std::size_t pair = pair_at(secret, at);
      pairs[pair / 64] |= std::uint64_t{1} << (pair % 64);
    }
  }
  std::vector<TextSpan> spans;
  if (pieces.empty() || text.size() < SECRET_PIECE) return spans;
  std::ranges::sort(pieces);
  std::size_t start = 0, end = 0;  // [start, end): the run being hidden
  auto hide_run = [&] {
    if (end != 0) spans.push_back({start, end});
  };
  for (std::size_t at = 0; at + SECRET_PIECE <= text.size();) {
    // No piece holds a character no secret holds: every piece through it is passed at once.
    if (!in_a_secret[static_cast<unsigned char>(text[at + SECRET_PIECE - 1])]) {
      at += SECRET_PIECE;
      continue;
    }
    // Nor a two-character run no secret holds: the pieces through both characters are passed.
    const std::size_t pair = pair_at(text, at + SECRET_PIECE - 2);
    if ((pairs[pair / 64] >> (pair % 64) & 1) == 0) {
      at += SECRET_PIECE - 1;
      continue;
    }
    const std::uint64_t piece = piece_at(text, at);
    const std::size_t bit = filter_bit(piece);
    if ((maybe[bit / 64] >> (bit % 64) & 1) != 0 && std::ranges::binary_search(pieces, piece)) {
      if (end == 0 || at > end) {
        hide_run();
        start = at;
      }
      end = at + SECRET_PIECE;
    }
    ++at;
  }
  hide_run();
  return spans;
}

// `text` with each of `spans` (in order, apart) replaced.
std::string replace_spans(std::string text, const std::vector<TextSpan>& spans) {
  if (spans.empty()) return text;  // nothing hidden: no copy
  std::string out;
  std::size_t shown_to = 0;
  for (const TextSpan& span : spans) {
    out.append(text, shown_to, span.start - shown_to).append(HIDDEN_SECRET);
    shown_to = span.end;
  }
  out.append(text, shown_to);
  return out;
}

std::string hide_pieces(std::string text, const std::vector<std::string>& secrets) {
  const std::vector<TextSpan> spans = piece_spans(text, secrets);
  return replace_spans(std::move(text), spans);
}

// Tokens, and every one of `secrets`, hidden in the bytes of `text`.
std::string hide_in_bytes(std::string_view text, const std::vector<std::string>& secrets) {
  // Tokens first: a secret that is the start of a longer token must not leave its tail shown.
  std::string out = hide_tokens(text);
  // The longest first, so that a secret inside another is never left half shown.
  std::vector<std::string> longest_first = secrets;
  std::ranges::sort(longest_first, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : longest_first) {
    if (secret.size() >= SHORTEST_SECRET) replace_every(out, secret);
  }
  return out;
}

// Tokens and `secrets` (and their pieces, with `pieces`) hidden in `text` as a terminal shows
// it: a control, an escape sequence or a format character between their characters, which the
// screen drops, hides them from a look at the bytes. Each is replaced whole, with whatever
// stands inside it.
std::string hide_in_view(std::string text, const std::vector<std::string>& secrets, bool pieces) {
  if (!base::shown::may_hide(text)) return text;
  const base::shown::View view = base::shown::view_of(text);
  std::vector<TextSpan> found = token_spans(view.text);
  for (const std::string& secret : secrets) {
    if (secret.size() < SHORTEST_SECRET) continue;
    for (std::size_t at = view.text.find(secret); at != std::string::npos; at = view.text.find(secret, at + 1)) {
      found.push_back({at, at + secret.size()});
    }
  }
  if (pieces) std::ranges::copy(piece_spans(view.text, secrets), std::back_inserter(found));
  if (found.empty()) return text;
  std::ranges::sort(found, [](const TextSpan& a, const TextSpan& b) { return a.start < b.start; });
  std::vector<TextSpan> spans;  // in the text, joined where they meet
  for (const TextSpan& span : found) {
    const TextSpan in_text{view.at[span.start], view.end[span.end - 1]};
    if (!spans.empty() && in_text.start <= spans.back().end) {
      spans.back().end = std::max(spans.back().end, in_text.end);
    } else {
      spans.push_back(in_text);
    }
  }
  return replace_spans(std::move(text), spans);
}

// Whether `text` holds the first SECRET_PIECE characters of `token` or more, up to its end or a
// blank: the token cut there.
bool holds_token_start(std::string_view text, std::string_view token) {
  const std::string_view head = token.substr(0, SECRET_PIECE);
  for (std::size_t at = text.find(head); at != std::string_view::npos; at = text.find(head, at + 1)) {
    std::size_t end = at + head.size();
    while (end < text.size() && end - at < token.size() && text[end] == token[end - at]) ++end;
    if (end == text.size() || text[end] == ' ' || text[end] == '\t' || text[end] == '\n' || text[end] == '\r') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<TextSpan> token_spans(std::string_view text) {
  // Only a '_' ends the prefix: the text is looked at only where one stands.
  constexpr std::size_t LAST = ACCESS_TOKEN_PREFIX.size() - 1;
  std::vector<TextSpan> spans;
  for (std::size_t mark = text.find('_', LAST); mark != std::string_view::npos; mark = text.find('_', mark + 1)) {
    const std::size_t at = mark - LAST;
    if (!prefix_at(text, at)) continue;
    const std::size_t end = token_end(text, at);
    if (end == at) continue;
    spans.push_back({at, end});
    mark = end - 1;
  }
  return spans;
}

std::size_t token_start_at_end(std::string_view text) {
  std::size_t run = text.size();
  while (run > 0 && alnum(text[run - 1])) --run;
  // The prefix and the hexadecimal digits after it: more of them, or the end, may follow.
  if (const std::size_t digits = text.size() - run; run >= ACCESS_TOKEN_PREFIX.size() && digits <= TOKEN_DIGITS &&
                                                    prefix_at(text, run - ACCESS_TOKEN_PREFIX.size()) &&
                                                    free_before(text, run - ACCESS_TOKEN_PREFIX.size())) {
    if (std::all_of(text.begin() + static_cast<std::ptrdiff_t>(run), text.end(), hex)) {
      return digits + ACCESS_TOKEN_PREFIX.size();
    }
  }
  // A start of the prefix that no letter or digit stands before.
  for (std::size_t n = std::min(text.size(), ACCESS_TOKEN_PREFIX.size() - 1); n > 0; --n) {
    std::size_t i = 0;
    while (i < n && lower(text[text.size() - n + i]) == lower(ACCESS_TOKEN_PREFIX[i])) ++i;
    if (i == n) return free_before(text, text.size() - n) ? n : 0;
  }
  return 0;
}

bool ends_in_token_start(std::string_view text) { return token_start_at_end(text) > ACCESS_TOKEN_PREFIX.size(); }

std::vector<std::string> secrets_of(const http::Credentials& credentials) {
  std::vector<std::string> secrets;
  if (credentials.is_token()) {
    secrets.push_back(credentials.token);
  } else if (!credentials.key.empty()) {
    secrets.push_back(credentials.key);
    secrets.push_back(base64(credentials.username + ":" + credentials.key));
  }
  std::erase_if(secrets, [](const std::string& s) { return s.size() < SHORTEST_SECRET; });
  return secrets;
}

std::string hide_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  return hide_in_view(hide_in_bytes(text, secrets), secrets, false);
}

std::string hide_secrets(std::string_view text, const http::Credentials* in_use) {
  return hide_printed_secrets(text, in_use ? secrets_of(*in_use) : std::vector<std::string>{});
}

std::string hide_printed_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  return hide_in_view(hide_pieces(hide_in_bytes(text, secrets), secrets), secrets, true);
}

bool holds_secret(std::string_view text, const std::vector<std::string>& secrets) {
  return hide_secrets(text, secrets) != text;
}

bool holds_secret_piece(std::string_view text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.size() < SHORTEST_SECRET) continue;
    // A token's prefix is no secret: a name that begins like the token in use holds no piece of
    // it, unless it is the token's start cut there, as a paste broken across two lines leaves.
    const bool token = prefix_at(secret, 0);
    if (token && holds_token_start(text, secret)) return true;
    const std::size_t piece = token ? SECRET_PIECE : std::min(secret.size(), SECRET_PIECE);
    for (std::size_t at = token ? ACCESS_TOKEN_PREFIX.size() : 0; at + piece <= secret.size(); ++at) {
      if (text.find(std::string_view(secret).substr(at, piece)) != std::string_view::npos) return true;
    }
  }
  return false;
}

SecretMask::SecretMask(std::vector<std::string> secrets, Out out) : secrets_(std::move(secrets)), out_(std::move(out)) {}

void SecretMask::feed(std::string_view piece) {
  // A piece with nothing held before it is read where it is: only its end is kept.
  const bool in_place = held_.empty();
  if (!in_place) held_.append(piece);
  const std::string_view text = in_place ? piece : std::string_view(held_);
  std::size_t cut = text.size();
  while (cut > 0 && secret_char(text[cut - 1]) && text.size() - cut < LONGEST_HELD) --cut;
  if (text.size() - cut >= LONGEST_HELD) cut = text.size();
  if (cut == 0) {
    if (in_place) held_.assign(piece);
    return;
  }
  std::string shown = hide_printed_secrets(text.substr(0, cut), secrets_);
  if (in_place) {
    held_.assign(piece.substr(cut));
  } else {
    held_.erase(0, cut);
  }
  out_(shown);
}

void SecretMask::finish() {
  if (held_.empty()) return;
  std::string shown = hide_printed_secrets(held_, secrets_);
  held_.clear();
  out_(shown);
}

}  // namespace kaggle

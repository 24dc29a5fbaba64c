#include "kaggle/secret_text.h"

#include <algorithm>

#include "kaggle/credentials.h"
#include "kaggle/log_mask.h"

namespace kaggle {

namespace {

constexpr std::size_t SHORTEST_SECRET = 4;

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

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
  if (!free_before(text, at) || !token_shape_at(text, at)) return at;
  const std::size_t end = at + ACCESS_TOKEN_PREFIX.size() + TOKEN_DIGITS;
  return end == text.size() || !alnum(text[end]) ? end : at;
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

bool token_shape_at(std::string_view text, std::size_t at) {
  if (at > text.size() || text.size() - at < ACCESS_TOKEN_PREFIX.size() + TOKEN_DIGITS || !prefix_at(text, at)) return false;
  const std::string_view digits = text.substr(at + ACCESS_TOKEN_PREFIX.size(), TOKEN_DIGITS);
  return std::all_of(digits.begin(), digits.end(), hex);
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

namespace {

// `text` as a log of one text: its credentials hidden as in a log. A text that hides nothing
// comes back as it was, bytes that are no UTF-8 and all.
std::string masked(std::string_view text, const std::vector<std::string>& secrets, bool pieces, bool* changed = nullptr) {
  std::string shown;
  bool hid = false;
  LogMask mask(secrets, [&](std::string_view settled, bool change) {
    shown.append(settled);
    hid = hid || change;
  }, pieces);
  mask.add(text);
  mask.finish();
  if (changed) *changed = hid;
  return hid ? shown : std::string(text);
}

}  // namespace

std::string hide_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  return masked(text, secrets, false);
}

std::string hide_secrets(std::string_view text, const http::Credentials* in_use) {
  return hide_printed_secrets(text, in_use ? secrets_of(*in_use) : std::vector<std::string>{});
}

std::string hide_printed_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  return masked(text, secrets, true);
}

bool holds_secret(std::string_view text, const std::vector<std::string>& secrets) {
  bool changed = false;
  masked(text, secrets, false, &changed);
  return changed;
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

}  // namespace kaggle

#include "kaggle/log_mask.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "base/text.h"
#include "kaggle/credentials.h"
#include "kaggle/secret_text.h"

namespace kaggle {

namespace {

constexpr std::size_t SHORTEST_SECRET = 4;
constexpr std::size_t TOKEN = ACCESS_TOKEN_PREFIX.size() + TOKEN_DIGITS;

std::uint64_t piece_at(std::string_view text, std::size_t at) {
  static_assert(SECRET_PIECE == sizeof(std::uint64_t));
  std::uint64_t piece = 0;
  std::memcpy(&piece, text.data() + at, sizeof piece);
  return piece;
}

bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::size_t pair_at(std::string_view text, std::size_t at) {
  return static_cast<std::size_t>(static_cast<unsigned char>(text[at])) << 8 | static_cast<unsigned char>(text[at + 1]);
}

// The secrets of four characters or more, each once, the longest first.
std::vector<std::string> usable(const std::vector<std::string>& secrets) {
  std::vector<std::string> out;
  for (const std::string& secret : secrets) {
    if (secret.size() >= SHORTEST_SECRET && std::ranges::find(out, secret) == out.end()) out.push_back(secret);
  }
  std::ranges::sort(out, std::greater{}, &std::string::size);
  return out;
}

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Where the character that starts at `at` ends.
std::size_t char_end(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  const std::size_t length = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  return std::min(text.size(), at + length);
}

// The tokens of `shown` (token_spans), one at its start only when no letter or digit ends the
// texts before it (`free`).
std::vector<TextSpan> free_tokens(std::string_view shown, bool free) {
  std::vector<TextSpan> spans = token_spans(shown);
  if (!free && !spans.empty() && spans.front().start == 0) spans.erase(spans.begin());
  return spans;
}

// Where a token that ends at `at` starts, with no letter or digit before it (before `shown`,
// when `free`), or a secret's end (in `secrets`); `at` when none ends there.
std::size_t token_before(std::string_view shown, std::size_t at, const std::vector<TextSpan>& secrets, bool free) {
  if (at < TOKEN || !token_shape_at(shown, at - TOKEN)) return at;
  const std::size_t start = at - TOKEN;
  const bool bounded = start == 0 ? free : !alnum(shown[start - 1]) || std::ranges::any_of(secrets, [&](const TextSpan& s) { return s.end == start; });
  return bounded ? start : at;
}

// Where a token that starts at `at` ends, with no letter or digit after it, or a secret's start,
// or the text's end; `at` when none starts there.
std::size_t token_after(std::string_view shown, std::size_t at, const std::vector<TextSpan>& secrets) {
  if (!token_shape_at(shown, at)) return at;
  const std::size_t end = at + TOKEN;
  const bool bounded = end == shown.size() || !alnum(shown[end]) || std::ranges::any_of(secrets, [&](const TextSpan& s) { return s.start == end; });
  return bounded ? end : at;
}

}  // namespace

// Where the runs of a text made of pieces of the secrets stand (SECRET_PIECE characters in a row
// of one of them): what is left of a secret the text was cut through, a log whose writer put it
// out in two parts, say. Worked out once for the secrets, looked for in every text.
class LogMask::Pieces {
 public:
  explicit Pieces(const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) {
      if (secret.size() < SECRET_PIECE) continue;  // hidden whole or not at all
      for (std::size_t at = 0; at + SECRET_PIECE <= secret.size(); ++at) {
        const std::uint64_t piece = piece_at(secret, at);
        pieces_.push_back(piece);
        const std::size_t bit = filter_bit(piece);
        maybe_[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
      for (char c : secret) in_a_secret_[static_cast<unsigned char>(c)] = true;
      for (std::size_t at = 0; at + 1 < secret.size(); ++at) {
        const std::size_t pair = pair_at(secret, at);
        pairs_[pair / 64] |= std::uint64_t{1} << (pair % 64);
      }
    }
    std::ranges::sort(pieces_);
  }

  bool any() const { return !pieces_.empty(); }

  /// Calls `found(start, end)` for each run, in order.
  template <typename Found>
  void each(std::string_view text, Found found) const {
    if (pieces_.empty() || text.size() < SECRET_PIECE) return;
    std::size_t start = 0, end = 0;  // [start, end): the run being found
    for (std::size_t at = 0; at + SECRET_PIECE <= text.size();) {
      // No piece holds a character no secret holds: every piece through it is passed at once.
      if (!in_a_secret_[static_cast<unsigned char>(text[at + SECRET_PIECE - 1])]) {
        at += SECRET_PIECE;
        continue;
      }
      // Nor a two-character run no secret holds: the pieces through both characters are passed.
      const std::size_t pair = pair_at(text, at + SECRET_PIECE - 2);
      if ((pairs_[pair / 64] >> (pair % 64) & 1) == 0) {
        at += SECRET_PIECE - 1;
        continue;
      }
      const std::uint64_t piece = piece_at(text, at);
      const std::size_t bit = filter_bit(piece);
      if ((maybe_[bit / 64] >> (bit % 64) & 1) != 0 && std::ranges::binary_search(pieces_, piece)) {
        if (end == 0 || at > end) {
          if (end != 0) found(start, end);
          start = at;
        }
        end = at + SECRET_PIECE;
      }
      ++at;
    }
    if (end != 0) found(start, end);
  }

 private:
  static constexpr std::size_t FILTER_WORDS = 1024;  // 65,536 bits
  static std::size_t filter_bit(std::uint64_t piece) { return static_cast<std::size_t>((piece * 0x9E3779B97F4A7C15ULL) >> 48); }

  std::vector<std::uint64_t> pieces_;
  std::array<bool, 256> in_a_secret_{};
  // A bit for each piece's hash: nearly every place of a long text is passed on one look.
  std::array<std::uint64_t, FILTER_WORDS> maybe_{};
  std::array<std::uint64_t, FILTER_WORDS> pairs_{};  // the two-character runs of the secrets
};

LogMask::LogMask(const std::vector<std::string>& secrets, Out out, bool pieces)
    : secrets_(usable(secrets)), out_(std::move(out)), every_(secrets_, pieces, LONGEST_TOKEN_WAIT, [this](Place first, Place last, bool rest) { hide(first, last, rest); }) {
  for (const std::string& secret : secrets_) {
    if (!pieces || secret.size() < SECRET_PIECE) short_.push_back(secret);
    for (std::size_t k = 0; k + 1 < secret.size(); ++k) ends_a_start_[static_cast<unsigned char>(secret[k])] = true;
  }
  if (pieces) {
    pieces_ = std::make_unique<Pieces>(secrets_);
    if (!pieces_->any()) pieces_.reset();
  }
}

LogMask::~LogMask() = default;

// Whether `shown` holds a credential, or ends in what may begin one.
bool LogMask::holds_any(std::string_view shown) const {
  if (!token_spans(shown).empty()) return true;
  for (const std::string& secret : short_) {
    if (shown.find(secret) != std::string_view::npos) return true;
  }
  bool piece = false;
  if (pieces_) pieces_->each(shown, [&](std::size_t, std::size_t) { piece = true; });
  return piece || tail_length(shown) != 0;
}

void LogMask::add(std::string_view text) {
  std::string mended;
  const bool as_is = base::shown::shows_as_is(text);
  if (!as_is && !base::text::valid_utf8(text)) {
    mended = base::text::to_valid_utf8(text);
    text = mended;
  }
  const std::uint64_t number = next_++;
  // A text read alike by every reader is read as the screen shows it; one that holds what
  // readers read otherwise, and the texts after it while a credential may go on, every way.
  bool careful = careful_;
  if (!careful && !as_is) {
    base::shown::Open open = base::shown::Open::Nothing;
    base::shown::screen_view(text, open, view_);
    careful = view_.readings_differ || token_at_set_aside(view_, text.size());
  }
  const base::shown::View* view = as_is ? nullptr : &view_;
  if (!careful && held_.empty() && tail_.shown.empty()) {
    // Nothing before it waits, nor anything in it: it goes out where it stands, uncopied.
    const std::string_view shown = view ? std::string_view(view->text) : text;
    if (!holds_any(shown)) {
      if (!shown.empty()) tail_.free = !alnum(shown.back());
      first_ = next_;
      out_(text, false);
      return;
    }
  }
  if (careful && held_.empty() && (careful_ || tail_.shown.empty())) {
    // Nothing before it waits: one that nothing in can be found in nor go on from goes out
    // uncopied.
    if (!careful_) every_.start({}, {}, tail_.free);
    if (every_.add_clear(number, text)) {
      careful_ = every_.live();
      if (!careful_) tail_.free = every_.ends_free();
      first_ = next_;
      out_(text, false);
      return;
    }
    careful_ = true;  // started
  }
  if (!held_.empty()) held_bytes_ += text.size();
  held_.push_back({std::string(text), {}});
  const std::string_view kept = held_.back().text;
  if (careful) {
    if (!careful_) {
      every_.start(tail_.shown, tail_.places, tail_.free, tail_.secret_end);
      tail_ = {};
    }
    every_.add(number, kept);
    careful_ = every_.live();
    if (!careful_) tail_.free = every_.ends_free();
  } else {
    search(number, kept, view);
  }
  settle();
}

// Whether a token may begin or end where the screen sets bytes of the text aside, joined to the
// end of the texts before it as shown. A file or a pager shows a sign there, which ends a token
// the screen runs on into the letters after it, and frees one the screen joins to a letter or
// digit before it: every reading (EveryReading) tells. So does one where the text ends in what
// it sets aside after a letter or digit, which the next text may go on from.
bool LogMask::token_at_set_aside(const base::shown::View& view, std::size_t size) const {
  const std::string_view tail = tail_.shown, shown = view.text;
  const std::size_t length = tail.size() + shown.size();
  auto at = [&](std::size_t k) { return k < tail.size() ? tail[k] : shown[k - tail.size()]; };
  auto meets = [&](std::size_t p) {
    // Before the first, the last drawn character of the texts before.
    if (p == 0) return !tail_.free && (p == length || at(p) == 'K' || at(p) == 'k');
    if (p >= TOKEN && hex(at(p - 1)) && at(p - TOKEN_DIGITS - 1) == '_') return true;  // a token's end
    return alnum(at(p - 1)) && (p == length || at(p) == 'K' || at(p) == 'k');        // a start
  };
  if ((view.runs.front().at != 0 || shown.empty()) && meets(tail.size())) return true;
  for (std::size_t k = 1; k < view.runs.size(); ++k) {
    if (meets(tail.size() + view.runs[k].shown)) return true;
  }
  return !shown.empty() && view.at(shown.size() - 1) + 1 < size && meets(length);
}

// The next text as shown (`view`, or the text as it is without one), joined to the end of the
// texts before it: what it finds is hidden, and its end that may still begin a credential is
// kept for the text after it.
void LogMask::search(std::uint64_t number, std::string_view text, const base::shown::View* view) {
  const std::string_view shown = view ? std::string_view(view->text) : text;
  const std::size_t before = tail_.shown.size();
  std::string joined_text;
  std::string_view joined = shown;
  if (before != 0) {
    joined_text = tail_.shown;
    joined_text += shown;
    joined = joined_text;
  }
  auto place = [&](std::size_t k) -> Place {
    if (k < before) return tail_.places[k];
    return {number, view ? view->at(k - before) : k - before};
  };
  auto found = [&](std::size_t start, std::size_t end) { hide(place(start), place(end - 1), false); };
  for (const TextSpan& span : free_tokens(joined, tail_.free)) {
    if (span.end != joined.size()) found(span.start, span.end);  // at the end, what follows decides
  }
  // A secret that starts before this text is found whole; one inside it, by its pieces too.
  std::vector<TextSpan> secrets;
  if (tail_.secret_end != std::string::npos) secrets.push_back({0, tail_.secret_end});  // found before
  auto secret_found = [&](std::size_t start, std::size_t end) {
    found(start, end);
    secrets.push_back({start, end});
  };
  for (const std::string& secret : before != 0 ? secrets_ : short_) {
    for (std::size_t at = joined.find(secret); at != std::string_view::npos; at = joined.find(secret, at + 1)) {
      secret_found(at, at + secret.size());
    }
  }
  if (pieces_) pieces_->each(shown, [&](std::size_t start, std::size_t end) { secret_found(before + start, before + end); });
  // A secret found bounds a token beside it as a blank would: hidden alone, it would leave a
  // whole token standing next to its mark.
  std::size_t secrets_end = 0;
  for (const TextSpan& secret : secrets) {
    if (const std::size_t start = token_before(joined, secret.start, secrets, tail_.free); start != secret.start) found(start, secret.end);
    if (const std::size_t end = token_after(joined, secret.end, secrets); end != secret.end && end != joined.size()) {
      found(secret.end, end);
    }
    secrets_end = std::max(secrets_end, secret.end);
  }
  std::size_t length = tail_length(joined, secrets);
  // A token's start right after a secret may go on into a token the next text ends.
  if (secrets_end != 0 && joined.size() - secrets_end > length) {
    const std::string_view after = joined.substr(secrets_end);
    if (token_start_at_end(after) == after.size()) length = after.size();
  }
  const std::size_t from = joined.size() - length;
  Tail next;
  next.shown = joined.substr(from);
  next.places.reserve(length);
  for (std::size_t k = from; k < joined.size(); ++k) next.places.push_back(place(k));
  next.free = from == 0 ? tail_.free : from == secrets_end || !alnum(joined[from - 1]);
  if (secrets_end > from) next.secret_end = secrets_end - from;
  tail_ = std::move(next);
}

// How much of the end of `shown` may begin a credential that the texts after it go on: a
// token's start (token_start_at_end), or the start of a secret, however short.
std::size_t LogMask::tail_length(std::string_view shown, const std::vector<TextSpan>& secrets) const {
  const std::size_t token = token_start_at_end(shown);
  if (shown.empty() || !ends_a_start_[static_cast<unsigned char>(shown.back())]) return token;
  const char last = shown.back();
  std::size_t length = token;
  for (const std::string& secret : secrets_) {
    for (std::size_t k = std::min(secret.size() - 1, shown.size()); k > length; --k) {
      if (secret[k - 1] == last && shown.ends_with(std::string_view(secret).substr(0, k))) {
        length = k;
        break;
      }
    }
  }
  // A whole token right before a secret's start waits with it: the secret, once found, ends it.
  if (length != token && token_before(shown, shown.size() - length, secrets, tail_.free) != shown.size() - length) length += TOKEN;
  return length;
}

// Hides what stands from `first` to `last` (its last character), in the texts still held; the
// `rest` of one whose start went out hidden at the wait without a mark of its own.
void LogMask::hide(Place first, Place last, bool rest) {
  bool mark = !rest && first.text >= first_;
  for (std::uint64_t number = std::max(first.text, first_); number <= last.text; ++number) {
    Held& held = held_[number - first_];
    const std::size_t start = number == first.text ? first.at : 0;
    const std::size_t end = number == last.text ? char_end(held.text, last.at) : held.text.size();
    held.cuts.push_back({start, end, mark});
    mark = false;
  }
}

// The texts before the first that a credential which may still go on starts in go out; past
// the wait from its start, all of them.
void LogMask::settle() {
  Place start{next_, 0};
  if (careful_) {
    start = every_.first_start(start);
  } else if (!tail_.places.empty()) {
    start = tail_.places.front();
  }
  const std::uint64_t keep_from = start.text;
  while (first_ < keep_from && !held_.empty()) release();
  // What is held counts from the credential's start, inside its text too: one text may hold
  // more than the wait after it.
  std::size_t held_after = held_bytes_;
  if (!held_.empty()) held_after += held_.front().text.size() - (start.text == first_ ? std::min(start.at, held_.front().text.size()) : 0);
  if (keep_from < next_ && held_after >= LONGEST_TOKEN_WAIT) {
    // Past the wait what may begin a credential goes out hidden, and only that: the texts go
    // out, and the rest of one, found later, is hidden as it comes. Every reading is kept on
    // from here, which tells that rest from a credential's start.
    if (!careful_) {
      every_.start(tail_.shown, tail_.places, tail_.free, tail_.secret_end);
      tail_ = {};
    }
    every_.let_go();
    careful_ = every_.live();
    if (!careful_) tail_.free = every_.ends_free();
    while (!held_.empty()) release();
  }
}

// The first text held goes out, what was found in it hidden.
void LogMask::release() {
  Held held = std::move(held_.front());
  held_.pop_front();
  ++first_;
  if (!held_.empty()) held_bytes_ -= held_.front().text.size();
  if (held_.empty()) held_bytes_ = 0;
  if (held.cuts.empty()) {
    out_(held.text, false);
    return;
  }
  // In order; those that meet are one, marked as the first. Where a credential that ran into
  // this text and one found in it start together, they are one credential.
  std::ranges::sort(held.cuts, [](const Cut& a, const Cut& b) { return a.start != b.start ? a.start < b.start : a.mark < b.mark; });
  std::string shown;
  std::size_t shown_to = 0;
  for (const Cut& cut : held.cuts) {
    if (cut.end <= shown_to && cut.start < shown_to) continue;
    if (cut.start < shown_to) {
      shown_to = cut.end;
      continue;
    }
    shown.append(held.text, shown_to, cut.start - shown_to);
    if (cut.mark) shown += HIDDEN_SECRET;
    shown_to = cut.end;
  }
  shown.append(held.text, shown_to);
  out_(shown, true);
}

void LogMask::finish() {
  // A token at the very end is whole: nothing follows it.
  if (careful_) {
    every_.finish();
  } else {
    for (const TextSpan& span : free_tokens(tail_.shown, tail_.free)) hide(tail_.places[span.start], tail_.places[span.end - 1], false);
  }
  tail_ = {};
  careful_ = false;
  while (!held_.empty()) release();
  first_ = next_;
}

void LogMask::clear() {
  held_.clear();
  held_bytes_ = 0;
  first_ = next_;
  tail_ = {};
  every_.clear();
  careful_ = false;
}

}  // namespace kaggle

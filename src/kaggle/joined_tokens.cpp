#include "kaggle/joined_tokens.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/shown_view.h"
#include "kaggle/secret_text.h"

namespace kaggle {

namespace {

// The member of an event that holds its text.
constexpr std::string_view DATA = "data";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool unusual(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte >= 0x7F;
}

// An escape that stands for what a terminal shows as it is: a line feed, a tab, a quote, a
// backslash, a slash (base::shown::json_may_hide).
bool shown_escape(char c) { return c == 'n' || c == 't' || c == '"' || c == '\\' || c == '/'; }

// Where the string being read stops or has an escape, from `at` on: the first '"' or '\\'.
// Eight bytes at a time: an event's strings are short, too short for a call to memchr to pay.
std::size_t string_stop(std::string_view text, std::size_t at) {
  constexpr std::uint64_t ONES = 0x0101010101010101, LOWS = 0x7F7F7F7F7F7F7F7F;
  // The high bit of each zero byte of `x`, and of no other (no borrow runs into the next byte).
  auto zeros = [](std::uint64_t x) { return ~(((x & LOWS) + LOWS) | x | LOWS); };
  for (; text.size() - at >= 8; at += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, text.data() + at, 8);
    const std::uint64_t flags = zeros(eight ^ (ONES * '"')) | zeros(eight ^ (ONES * '\\'));
    if (flags == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return at + static_cast<std::size_t>(std::countr_zero(flags)) / 8;
    } else {
      return at + static_cast<std::size_t>(std::countl_zero(flags)) / 8;
    }
  }
  while (at < text.size() && text[at] != '"' && text[at] != '\\') ++at;
  return at;
}

// Whether `text` holds a byte a terminal may not show as it is: a control, DEL, or one beyond
// ASCII. Eight bytes at a time, the last eight read over the ones before them where the text's
// length asks for it, and one test at the end: an event's text is short and nearly always plain.
bool holds_unusual(std::string_view text) {
  if (text.size() < 8) return std::any_of(text.begin(), text.end(), unusual);
  constexpr std::uint64_t ONES = 0x0101010101010101, HIGHS = 0x8080808080808080;
  // Below 0x20, or above 0x7E (DEL + 1 carries into the high bit).
  auto flags = [](std::uint64_t eight) { return ((eight - ONES * 0x20) & ~eight) | (eight + ONES) | eight; };
  std::uint64_t seen = 0, eight;
  for (std::size_t at = 0; at + 8 <= text.size(); at += 8) {
    std::memcpy(&eight, text.data() + at, 8);
    seen |= flags(eight);
  }
  std::memcpy(&eight, text.data() + text.size() - 8, 8);
  return ((seen | flags(eight)) & HIGHS) != 0;
}

}  // namespace

std::size_t token_start_shown_at_end(std::string_view text, bool json) {
  if (!(json ? base::shown::json_may_hide(text) : base::shown::may_hide(text))) return token_start_at_end(text);
  const base::shown::View view = json ? base::shown::json_view_of(text) : base::shown::view_of(text);
  const std::size_t start = token_start_at_end(view.text);
  return start == 0 ? 0 : text.size() - view.at[view.text.size() - start];
}

void JoinedTokens::view(Part& part) {
  part.view.reset();
  if (!part.searched) return;
  if (part.json ? base::shown::json_may_hide(part.text) : base::shown::may_hide(part.text)) {
    part.view = part.json ? base::shown::json_view_of(part.text) : base::shown::view_of(part.text);
  }
}

void JoinedTokens::add(std::string text, bool searched, bool json) {
  if (!parts_.empty()) held_ += text.size();
  if (searched && json && !parts_.empty() && parts_.back().searched && parts_.back().json) {
    // The same string: read whole, an escape cut between the two texts is one escape.
    parts_.back().text += text;
    tail_ = tail_before_last_;
  } else {
    if (searched) tail_before_last_ = tail_;
    parts_.push_back({std::move(text), searched, json, std::nullopt});
  }
  Part& last = parts_.back();
  cut_ = searched && json && base::shown::json_cut_at_end(last.text);
  if (!searched) return;
  view(last);
  if (last.shown().empty()) return;
  tail_ += last.shown();
  tail_.erase(0, tail_.size() - token_start_at_end(tail_));
}

std::vector<std::string> JoinedTokens::take() {
  bool into_tail = false;
  return take(into_tail);
}

std::vector<std::string> JoinedTokens::take(bool& into_tail) {
  // Where each part's shown text starts in the searched texts joined.
  std::string joined;
  std::vector<std::size_t> starts;
  starts.reserve(parts_.size());
  for (const Part& part : parts_) {
    starts.push_back(joined.size());
    if (part.searched) joined += part.shown();
  }
  struct Cut {
    std::size_t start, end;
    bool mark;  // the token starts here: HIDDEN_SECRET stands in its place
  };
  std::vector<std::vector<Cut>> cuts(parts_.size());
  std::size_t p = 0;
  // The part whose shown text holds the shown byte `at`, from part `p` on.
  auto locate = [&](std::size_t at) {
    while (!parts_[p].searched || at >= starts[p] + parts_[p].shown().size()) ++p;
    return p;
  };
  auto start_in = [&](std::size_t q, std::size_t at) {
    const std::size_t k = at - starts[q];
    return parts_[q].view ? parts_[q].view->at[k] : k;
  };
  auto end_in = [&](std::size_t q, std::size_t at) {
    const std::size_t k = at - starts[q];
    return parts_[q].view ? parts_[q].view->end[k] : k + 1;
  };
  const std::vector<TextSpan> spans = token_spans(joined);
  for (const TextSpan& span : spans) {
    const std::size_t first = locate(span.start);
    const std::size_t last = locate(span.end - 1);
    cuts[first].push_back({start_in(first, span.start), first == last ? end_in(last, span.end - 1) : parts_[first].text.size(), true});
    for (std::size_t q = first + 1; q < last; ++q) {
      if (parts_[q].searched) cuts[q].push_back({0, parts_[q].text.size(), false});
    }
    if (last != first) cuts[last].push_back({0, end_in(last, span.end - 1), false});
  }
  into_tail = !spans.empty() && spans.back().end > joined.size() - tail_.size();
  std::vector<std::string> out;
  out.reserve(parts_.size());
  for (std::size_t q = 0; q < parts_.size(); ++q) {
    if (cuts[q].empty()) {
      out.push_back(std::move(parts_[q].text));
      continue;
    }
    const std::string& text = parts_[q].text;
    std::string shown;
    std::size_t shown_to = 0;
    for (const Cut& cut : cuts[q]) {
      shown.append(text, shown_to, cut.start - shown_to);
      if (cut.mark) shown += HIDDEN_SECRET;
      shown_to = cut.end;
    }
    shown.append(text, shown_to);
    out.push_back(std::move(shown));
  }
  parts_.clear();
  tail_.clear();
  tail_before_last_.clear();
  held_ = 0;
  cut_ = false;
  return out;
}

std::vector<std::string> JoinedTokens::take_settled() {
  if (parts_.size() < 2 || !parts_.back().searched || tail_.size() > parts_.back().shown().size()) return {};
  JoinedTokens all = *this;
  bool into_tail = false;
  std::vector<std::string> settled = take(into_tail);
  // A token that runs into the tail (one that may go on) keeps them all waiting.
  if (into_tail) {
    *this = std::move(all);
    return {};
  }
  add(std::move(settled.back()), true, all.parts_.back().json);
  settled.pop_back();
  return settled;
}

void SplitTokenMask::feed(std::string_view text) {
  if (form_ == Form::Undecided) {
    std::size_t first = 0;
    while (first < text.size() && blank(text[first])) ++first;
    if (first == text.size()) {
      if (!text.empty()) out_(text);
      return;
    }
    form_ = text[first] == '[' ? Form::Array : Form::Other;
  }
  if (form_ == Form::Other) {
    if (!text.empty()) out_(text);
    return;
  }
  read(text);
}

void SplitTokenMask::finish() {
  if (holding_) settle();
}

// Hands on what was held, its tokens hidden.
void SplitTokenMask::settle() {
  holding_ = false;
  hand_on(held_.take());
}

void SplitTokenMask::hand_on(const std::vector<std::string>& parts) {
  std::string shown;
  for (const std::string& part : parts) shown += part;
  if (!shown.empty()) out_(shown);
}

// A part of the text read while holding: an event's text (`searched`) or anything else.
void SplitTokenMask::hold(std::string_view text, bool searched) {
  if (text.empty()) return;
  held_.add(std::string(text), searched, true);
  if (!held_.waiting()) {
    settle();
    return;
  }
  // Only the last text may still begin a token: what came before it goes on.
  hand_on(held_.take_settled());
}

void SplitTokenMask::read(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t run = 0;  // where the run not yet passed starts
  while (i < n) {
    if (in_string_) {
      // The string's bytes up to its closing quote, escapes and all.
      std::size_t stop = i;
      // Whether an event's text may hide what stands in it from a terminal (json_may_hide).
      bool hides = false;
      if (escaped_) {
        escaped_ = false;
        hides = !shown_escape(text[stop]);
        ++stop;
      }
      while (true) {
        stop = string_stop(text, stop);
        if (stop == n || text[stop] == '"') break;
        if (++stop == n) {
          escaped_ = true;
          hides = true;
          break;
        }
        hides = hides || !shown_escape(text[stop]);
        ++stop;
      }
      if (is_key_ && key_ <= DATA.size()) {
        key_ = DATA.substr(key_).starts_with(text.substr(i, stop - i)) ? key_ + (stop - i) : DATA.size() + 1;
      }
      if (is_data_ && !holding_ && (hides || holds_unusual(text.substr(i, stop - i)))) {
        // What the screen drops may stand inside a token: the text is searched as shown.
        if (i > run) out_(text.substr(run, i - run));
        holding_ = true;
        run = i;
      }
      if (is_data_ && holding_) {
        hold(text.substr(run, i - run), false);
        hold(text.substr(i, stop - i), true);
        run = stop;
      } else if (is_data_) {
        // What may begin a token at the end of an event's text is held, and everything after
        // it, until the texts after it decide; the rest goes on as it is.
        if (const std::size_t start = token_start_at_end(text.substr(i, stop - i)); start != 0) {
          if (stop - start > run) out_(text.substr(run, stop - start - run));
          holding_ = true;
          hold(text.substr(stop - start, start), true);
          run = stop;
        }
      }
      i = stop;
      if (i == n) break;
      in_string_ = false;  // the closing quote, passed with what follows
      if (is_key_) data_key_ = key_ == DATA.size();
      ++i;
    }
    // Blanks, numbers, true, false, null pass; the rest is structure.
    for (; i < n && !in_string_; ++i) {
      const char c = text[i];
      switch (c) {
        case '"':
          in_string_ = true;
          is_key_ = depth_ == 2 && expect_ == Expect::Key;
          is_data_ = depth_ == 2 && expect_ == Expect::Value && data_key_;
          key_ = 0;
          break;
        case '{':
        case '[':
          if (++depth_ == 2) {
            expect_ = c == '{' ? Expect::Key : Expect::Value;
            data_key_ = false;
          }
          break;
        case '}':
        case ']':
          --depth_;
          break;
        case ':':
          if (depth_ == 2) expect_ = Expect::Value;
          break;
        case ',':
          if (depth_ == 2) {
            expect_ = Expect::Key;
            data_key_ = false;
          }
          break;
        default:
          break;
      }
    }
  }
  if (holding_) {
    hold(text.substr(run), false);
  } else if (run < n) {
    out_(text.substr(run));
  }
}

}  // namespace kaggle

#include "kaggle/kept_log.h"

#include <algorithm>
#include <utility>

#include "base/json.h"
#include "base/python_text.h"
#include "base/text.h"
#include "kaggle/errors.h"
#include "kaggle/json_scan.h"
#include "kaggle/log_text.h"
#include "kaggle/secret_text.h"

namespace kaggle {

namespace {

// The longest "data" of an event that is not a string, and the longest other string.
constexpr std::size_t DATA_VALUE_LIMIT = std::size_t{16} << 20;

// How many of an event's other strings are remembered with what the mask made of them.
constexpr std::size_t OTHERS_SEEN = 256;

}  // namespace

KeptLog::KeptLog(const std::vector<std::string>& secrets, std::function<void(std::string_view text)> out)
    : out_(std::move(out)),
      secrets_(secrets),
      mask_(secrets, [this](std::string_view text, bool changed) { settled(text, changed); }),
      events_({.text = [this](std::string_view piece) { text_ += piece; },
               .value =
                   [this](const base::Json& value) {
                     if (base::python::truthy(value)) text_ += base::python::str(value);
                   },
               .end =
                   [this] {
                     event_.end = events_.here() + 1;
                     held_.push_back(std::move(event_));
                     event_ = {};
                     mask_.add(text_);
                     text_.clear();
                   },
               .again = [this] { text_.clear(); },
               .data = [this](std::uint64_t start, std::uint64_t end) { event_.data.emplace_back(start, end); },
               .other = [this](std::string_view text, std::uint64_t start,
                               std::uint64_t end) { other(text, start, end); }},
              DATA_VALUE_LIMIT) {}

// Kaggle prints none of them, so each is hidden on its own.
void KeptLog::other(std::string_view text, std::uint64_t start, std::uint64_t end) {
  auto seen = others_seen_.find(std::string(text));
  if (seen == others_seen_.end()) {
    if (others_seen_.size() == OTHERS_SEEN) others_seen_.clear();
    std::string shown = hide_printed_secrets(text, secrets_);
    std::optional<std::string> json;
    if (shown != text) json = base::Json(base::text::to_valid_utf8(shown)).dump();
    seen = others_seen_.emplace(text, std::move(json)).first;
  }
  if (seen->second) event_.others.push_back({start, end, *seen->second});
}

void KeptLog::feed(std::string_view text) {
  if (form_ == Form::Head) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
      pending_ += text;
      return;
    }
    form_ = text[first] == '[' ? Form::Events : Form::Plain;
    std::string head = std::move(pending_);
    pending_.clear();
    if (form_ == Form::Plain) {
      plain(head);
    } else {
      pending_ = head;
      events_.feed(head);  // blanks
    }
  }
  if (form_ == Form::Plain) return plain(text);
  pending_ += text;
  try {
    events_.feed(text);
  } catch (const ProtocolError&) {
    return to_plain();
  }
  // What went out is let go of once a piece is read, never byte by byte.
  pending_.erase(0, at_);
  at_ = 0;
}

// Writes the log up to `end` as it came.
void KeptLog::write_to(std::uint64_t end) {
  const auto n = static_cast<std::size_t>(end - written_);
  if (n != 0) out_(std::string_view(pending_).substr(at_, n));
  at_ += n;
  written_ = end;
}

void KeptLog::skip_to(std::uint64_t end) {
  at_ += static_cast<std::size_t>(end - written_);
  written_ = end;
}

void KeptLog::settled(std::string_view text, bool changed) {
  if (held_.empty()) {  // a line of plain text
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    out_(changed ? text : std::string_view(line));
    return;
  }
  Event event = std::move(held_.front());
  held_.pop_front();
  std::vector<Rewrite> rewrites = std::move(event.others);
  // The last "data" holds the text, as shown; the ones before it, void, nothing.
  for (std::size_t i = 0; i < event.data.size(); ++i) {
    const auto [start, end] = event.data[i];
    if (i + 1 < event.data.size()) {
      rewrites.push_back({start, end, "\"\""});
    } else if (changed) {
      rewrites.push_back({start, end, base::Json(std::string(text)).dump()});
    }
  }
  std::sort(rewrites.begin(), rewrites.end(), [](const Rewrite& a, const Rewrite& b) { return a.start < b.start; });
  for (const Rewrite& r : rewrites) {
    write_to(r.start);
    out_(r.json);
    skip_to(r.end);
  }
  write_to(event.end);
}

// The list broke off: the events read whole go out, and the rest of the log is plain text.
void KeptLog::to_plain() {
  mask_.finish();
  form_ = Form::Plain;
  text_.clear();
  event_ = {};
  std::string rest = pending_.substr(at_);
  pending_.clear();
  at_ = 0;
  plain(rest);
}

void KeptLog::plain(std::string_view text) {
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    line_.append(text.substr(0, end + 1));
    hand_on_line(line_.size());
    text.remove_prefix(end + 1);
  }
  line_.append(text);
  while (line_.size() >= MAX_LINE_BYTES) {
    std::size_t cut = MAX_LINE_BYTES;
    while (cut > MAX_LINE_BYTES - 4 && (static_cast<unsigned char>(line_[cut]) & 0xC0) == 0x80) --cut;
    hand_on_line(cut);
  }
}

void KeptLog::hand_on_line(std::size_t length) {
  lines_.push_back(line_.substr(0, length));
  line_.erase(0, length);
  mask_.add(lines_.back());
}

void KeptLog::finish() {
  if (form_ == Form::Head) {
    form_ = Form::Plain;
    std::string head = std::move(pending_);
    pending_.clear();
    plain(head);
  }
  if (form_ == Form::Events) {
    try {
      events_.finish();
    } catch (const ProtocolError&) {
      to_plain();
    }
  }
  if (form_ == Form::Events) {
    mask_.finish();
    if (at_ < pending_.size()) out_(std::string_view(pending_).substr(at_));
    pending_.clear();
    at_ = 0;
    return;
  }
  if (!line_.empty()) hand_on_line(line_.size());
  mask_.finish();
}

}  // namespace kaggle

/*
 * Cuts a byte stream into lines and queues the text of those that begin with "data:" until next()
 * takes them, oldest first.
 */
#include "kaggle/sse.h"

#include "base/text.h"

namespace kaggle {

void SseParser::feed(std::string_view bytes) {
  for (char c : bytes) {
    // The flag outlives the call, so a "\r\n" cut between two feeds still counts as one line end.
    if (pending_cr_) {
      pending_cr_ = false;
      if (c == '\n') continue;  // the second half of "\r\n"
    }
    if (c == '\r' || c == '\n') {
      line();
      pending_cr_ = c == '\r';
      continue;
    }
    partial_.add(c);
  }
}

void SseParser::finish() {
  if (!partial_.empty()) line();
}

std::optional<SsePayload> SseParser::next() {
  if (ready_.empty()) return std::nullopt;
  SsePayload out = std::move(ready_.front());
  ready_.pop_front();
  return out;
}

void SseParser::line() {
  std::string_view text = partial_.kept();
  if (base::text::starts_with(text, "data:")) {
    text.remove_prefix(5);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    ready_.push_back({std::string(text), partial_.dropped()});
  }
  partial_.clear();
}

}  // namespace kaggle

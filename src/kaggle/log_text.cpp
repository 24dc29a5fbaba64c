/*
 * Ends a text that outgrew its limit: the partial UTF-8 character at the cut is taken off, then a
 * note with the number of lost bytes is appended.
 */
#include "kaggle/log_text.h"

namespace kaggle {

namespace {

// Where a character cut by the limit begins, else the text's end.
std::size_t whole_characters(const std::string& text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t start = text.size();
  while (start > 0 && (byte(start - 1) & 0xC0) == 0x80 && text.size() - start < 3) --start;
  // A text ending in E2 80 loses both bytes, since E2 announces three.
  if (start == 0 || byte(start - 1) < 0xC0) return text.size();
  --start;
  std::size_t length = byte(start) >= 0xF0 ? 4 : byte(start) >= 0xE0 ? 3 : 2;
  return text.size() - start >= length ? text.size() : start;
}

}  // namespace

void CappedText::drop_last(std::size_t n) {
  // The last bytes added are the dropped ones, so they go first: with 5 dropped, n = 7 takes 2
  // from kept_. n must not exceed what was added.
  std::size_t from_dropped = n < dropped_ ? n : dropped_;
  dropped_ -= from_dropped;
  kept_.resize(kept_.size() - (n - from_dropped));
}

void mark_cut(std::string& kept, std::uint64_t dropped) {
  const std::size_t end = whole_characters(kept);
  dropped += kept.size() - end;
  kept.resize(end);
  kept += "… [line cut: " + std::to_string(dropped) + " bytes dropped]";
}

const std::string& CappedText::finished() {
  if (dropped_ > 0) mark_cut(kept_, dropped_);
  // Zeroed so that a second call does not mark the text again.
  dropped_ = 0;
  return kept_;
}

std::string CappedText::take() {
  finished();
  std::string out;
  out.swap(kept_);
  return out;
}

}  // namespace kaggle

#include "kaggle/log_text.h"

namespace kaggle {

namespace {

// Where a character cut by the limit begins, else the text's end.
std::size_t whole_characters(const std::string& text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t start = text.size();
  while (start > 0 && (byte(start - 1) & 0xC0) == 0x80 && text.size() - start < 3) --start;
  if (start == 0 || byte(start - 1) < 0xC0) return text.size();
  --start;
  std::size_t length = byte(start) >= 0xF0 ? 4 : byte(start) >= 0xE0 ? 3 : 2;
  return text.size() - start >= length ? text.size() : start;
}

}  // namespace

std::string CappedText::take() {
  std::string out;
  out.swap(kept_);
  if (dropped_ > 0) {
    std::size_t end = whole_characters(out);
    std::size_t dropped = dropped_ + (out.size() - end);
    out.resize(end);
    out += "… [line cut: " + std::to_string(dropped) + " bytes dropped]";
  }
  dropped_ = 0;
  return out;
}

}  // namespace kaggle

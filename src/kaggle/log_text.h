// One line (or one event) of a kernel's log held while it arrives, never more than a fixed size.
#pragma once

#include <cstddef>
#include <string>

namespace kaggle {

/// The most of one log line or event kept; the rest of a longer one is dropped.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 20;

/// Collects bytes up to MAX_LINE_BYTES and counts the ones dropped after that.
class CappedText {
 public:
  void add(char c) {
    if (kept_.size() < MAX_LINE_BYTES) {
      kept_ += c;
    } else {
      ++dropped_;
    }
  }
  bool empty() const { return kept_.empty() && dropped_ == 0; }
  bool cut() const { return dropped_ > 0; }
  const std::string& kept() const { return kept_; }

  /// The text collected, cut on a character boundary and marked when bytes were dropped;
  /// starts afresh.
  std::string take();

 private:
  std::string kept_;
  std::size_t dropped_ = 0;
};

}  // namespace kaggle

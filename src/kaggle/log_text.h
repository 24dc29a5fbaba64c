// One line (or one event) of a kernel's log held while it arrives, never more than a fixed size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kaggle {

/// The most of one log line or event kept; the rest of a longer one is dropped.
inline constexpr std::size_t MAX_LINE_BYTES = std::size_t{1} << 20;

/// `kept`, the start of a text `dropped` bytes longer, cut on a character boundary and marked.
void mark_cut(std::string& kept, std::uint64_t dropped);

/// Collects bytes up to its limit and counts the ones dropped after that.
class CappedText {
 public:
  explicit CappedText(std::size_t limit = MAX_LINE_BYTES) : limit_(limit) {}

  void add(char c) {
    if (kept_.size() < limit_) {
      kept_ += c;
    } else {
      ++dropped_;
    }
  }
  void add(std::string_view bytes) {
    const std::size_t room = limit_ - kept_.size();
    if (bytes.size() <= room) {
      kept_.append(bytes);
    } else {
      kept_.append(bytes.substr(0, room));
      dropped_ += bytes.size() - room;
    }
  }
  /// Forgets the last `n` bytes added.
  void drop_last(std::size_t n);
  bool empty() const { return kept_.empty() && dropped_ == 0; }
  bool cut() const { return dropped_ > 0; }
  std::uint64_t dropped() const { return dropped_; }
  const std::string& kept() const { return kept_; }

  /// The text collected, cut on a character boundary and marked when bytes were dropped;
  /// starts afresh.
  std::string take();
  /// The same text in place, valid until clear() (which keeps the memory for the next).
  const std::string& finished();
  void clear() {
    kept_.clear();
    dropped_ = 0;
  }

 private:
  std::size_t limit_;
  std::string kept_;
  std::size_t dropped_ = 0;
};

}  // namespace kaggle

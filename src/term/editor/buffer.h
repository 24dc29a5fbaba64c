// The line being edited: code points and a cursor. Everything that enters it is cleaned, so
// the line never holds a control character (and so never a NUL that could cut it short).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace term::editor {

/// `text` fit for the line: CR LF, CR, LF and tab become one blank each; every other C0 or
/// C1 control and DEL becomes U+FFFD, so nothing typed or pasted disappears unseen.
std::u32string clean_input(std::u32string_view text);

class Buffer {
 public:
  Buffer() = default;
  /// The cleaned text with the cursor at `cursor` (clamped to the end).
  Buffer(std::u32string_view text, size_t cursor);
  /// UTF-8 text with the cursor at its end.
  static Buffer from_utf8(std::string_view text);

  const std::u32string& text() const { return text_; }
  size_t cursor() const { return cursor_; }
  bool empty() const { return text_.empty(); }
  bool at_end() const { return cursor_ == text_.size(); }
  std::string utf8() const;
  std::string text_before_cursor() const;
  std::string text_after_cursor() const;

  /// Replaces the whole text; the cursor goes to `cursor` (clamped).
  void set(std::u32string_view text, size_t cursor);
  /// Inserts at the cursor and moves the cursor after the insertion.
  void insert(std::u32string_view text);
  void insert(std::string_view utf8);
  /// Deletes up to `n` code points before / after the cursor; returns what was deleted.
  std::u32string delete_before(size_t n);
  std::u32string delete_after(size_t n);
  /// Puts the cursor at `pos`, clamped to the text.
  void move_to(size_t pos);

  /// Where a word starts at or before `pos` (words are letters, digits and "_", and any
  /// other non-blank character beyond ASCII), and where one ends at or after it.
  size_t word_start_before(size_t pos) const;
  size_t word_end_after(size_t pos) const;
  /// Where a blank-delimited word starts before `pos`.
  size_t blank_word_start_before(size_t pos) const;

  friend bool operator==(const Buffer&, const Buffer&) = default;

 private:
  std::u32string text_;
  size_t cursor_ = 0;
};

}  // namespace term::editor

// Bytes from a terminal to keys: UTF-8 text, control keys, CSI and SS3 sequences, the Alt
// (Escape) prefix and bracketed paste. Knows nothing of time: the caller flushes held bytes
// when the short Escape time-out passes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "term/editor/key.h"

namespace term::editor {

class KeyDecoder {
 public:
  /// The keys the bytes complete. Bytes that may begin a longer sequence (an Escape, part of a
  /// UTF-8 character or of a CSI sequence) are held for the next call.
  std::vector<Key> feed(std::string_view bytes);
  /// True when bytes are held that a time-out should turn into keys (never inside a paste,
  /// which waits for its end marker however slowly it arrives).
  bool pending() const { return !paste_open_ && !held_.empty(); }
  /// The held bytes as keys: a lone Escape becomes "escape", a cut-off character U+FFFD.
  std::vector<Key> flush();

  /// A paste longer than this is handed on in parts of this size.
  static constexpr size_t kMaxPaste = 1 << 20;

 private:
  /// Decodes one key at `pos` of `held_`; 0 when more bytes are needed, else the bytes used
  /// (a key is appended to `out` unless the sequence means nothing to the editor).
  size_t decode_one(size_t pos, bool final, std::vector<Key>& out);
  size_t decode_escape(size_t pos, bool final, std::vector<Key>& out);
  void take_paste(std::vector<Key>& out);

  std::string held_;
  bool paste_open_ = false;
  std::string paste_;
};

}  // namespace term::editor

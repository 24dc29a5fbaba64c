// The line reader on a real terminal: raw mode for the length of one prompt, keys decoded
// and fed to the editing model, the prompt drawn and redrawn, completion answers collected
// from the worker, and text printed above the prompt from any thread.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "term/editor/decoder.h"
#include "term/editor/editor.h"
#include "term/editor/line_reader.h"
#include "term/terminal.h"

namespace term::editor {

struct TerminalOptions {
  int in_fd = 0;
  int out_fd = 1;
  /// Colours drawn; by default decided from the environment (`NO_COLOR`, `FORCE_COLOR`,
  /// `COLORTERM`, `TERM`) for `out_fd`. Without colour, bold, dim and reverse still show.
  std::optional<ColorDepth> depth;
  /// How long a lone Escape waits for the rest of a key sequence.
  std::chrono::milliseconds escape_timeout{50};
};

class TerminalLineReader final : public LineReader {
 public:
  explicit TerminalLineReader(EditorConfig config, TerminalOptions options = {});
  ~TerminalLineReader() override;

  /// Reads one line. The terminal is raw only inside this call and is given back on every
  /// way out. A stop signal (SIGINT/SIGTERM/SIGHUP noted by base::signals) ends the call
  /// with base::Abort (an interrupt), so a stale one must be cleared before prompting.
  ReadResult read(const Prompt& prompt) override;
  void print_above(std::string_view text) override;

  /// The editing model (its bindings and completion state).
  Editor& editor() { return editor_; }

 private:
  class Session;
  friend class Session;

  Editor editor_;
  TerminalOptions options_;
  KeyDecoder decoder_;
  std::deque<Key> typed_ahead_;  // keys that came after the last line ended
  std::mutex print_mutex_;
  bool open_ = false;
  std::deque<std::string> to_print_;
  int print_pipe_[2] = {-1, -1};
};

}  // namespace term::editor

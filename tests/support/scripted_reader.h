// A line reader that plays back a script, for testing what sits on top of the editor (the
// shell's loop) without a terminal. It records what it was shown.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "term/editor/line_reader.h"

namespace testing_support {

class ScriptedLineReader final : public term::editor::LineReader {
 public:
  ScriptedLineReader() = default;
  explicit ScriptedLineReader(std::vector<term::editor::ReadResult> script);

  /// Queues one more outcome.
  void push(term::editor::ReadResult result);
  /// The next outcome of the script; end of input once the script is used up.
  term::editor::ReadResult read(const term::editor::Prompt& prompt) override;
  void print_above(std::string_view text) override;

  /// One record per read: the message and the right prompt (asked once) as plain text.
  struct Shown {
    std::string message;
    std::string right;
  };
  const std::vector<Shown>& shown() const { return shown_; }
  /// Everything printed above the prompt, in order.
  std::vector<std::string> printed() const;
  /// The last prompt read with (for its styles and redraw interval).
  const term::editor::Prompt& last_prompt() const { return last_; }

 private:
  std::deque<term::editor::ReadResult> script_;
  std::vector<Shown> shown_;
  term::editor::Prompt last_;
  mutable std::mutex mutex_;
  std::vector<std::string> printed_;
};

}  // namespace testing_support

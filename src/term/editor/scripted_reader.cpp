/*
 * Plays back prepared results in place of a terminal, recording the text of each prompt and
 * everything printed, for a test to look at afterwards.
 */
#include "term/editor/scripted_reader.h"

namespace term::editor {

std::string plain_text(const Fragments& fragments) {
  std::string out;
  for (const Fragment& f : fragments) out += f.text;
  return out;
}

ScriptedLineReader::ScriptedLineReader(std::vector<ReadResult> script)
    : script_(script.begin(), script.end()) {}

void ScriptedLineReader::push(ReadResult result) { script_.push_back(std::move(result)); }

ReadResult ScriptedLineReader::read(const Prompt& prompt) {
  // Recorded before the script is checked, so a read that finds the script empty is noted too; it
  // then reports the end of input.
  shown_.push_back({plain_text(prompt.message), prompt.right ? plain_text(prompt.right()) : ""});
  last_ = prompt;
  if (script_.empty()) return ReadResult::end_of_input();
  ReadResult next = std::move(script_.front());
  script_.pop_front();
  return next;
}

void ScriptedLineReader::print_above(std::string_view text) {
  // Printing may come from any thread, hence the lock; read() and push() touch the script without
  // it.
  std::lock_guard lock(mutex_);
  printed_.emplace_back(text);
}

std::vector<std::string> ScriptedLineReader::printed() const {
  std::lock_guard lock(mutex_);
  return printed_;
}

}  // namespace term::editor

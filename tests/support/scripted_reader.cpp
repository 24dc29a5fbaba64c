#include "support/scripted_reader.h"

namespace testing_support {

namespace ed = term::editor;

namespace {

// Fragments as plain text (what they show, unstyled).
std::string plain_text(const ed::Fragments& fragments) {
  std::string out;
  for (const ed::Fragment& f : fragments) out += f.text;
  return out;
}

}  // namespace

ScriptedLineReader::ScriptedLineReader(std::vector<ed::ReadResult> script)
    : script_(script.begin(), script.end()) {}

void ScriptedLineReader::push(ed::ReadResult result) { script_.push_back(std::move(result)); }

ed::ReadResult ScriptedLineReader::read(const ed::Prompt& prompt) {
  shown_.push_back({plain_text(prompt.message), prompt.right ? plain_text(prompt.right()) : ""});
  last_ = prompt;
  if (script_.empty()) return ed::ReadResult::end_of_input();
  ed::ReadResult next = std::move(script_.front());
  script_.pop_front();
  return next;
}

void ScriptedLineReader::print_above(std::string_view text) {
  std::lock_guard lock(mutex_);
  printed_.emplace_back(text);
}

std::vector<std::string> ScriptedLineReader::printed() const {
  std::lock_guard lock(mutex_);
  return printed_;
}

}  // namespace testing_support

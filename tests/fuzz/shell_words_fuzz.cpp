// The shell's word splitter: any line splits or is refused for an open quote alone; a word that
// completion writes onto the line reads back as that same word; and completion reads a typed
// line into the words the command will receive.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "fuzz_support.h"
#include "shell/completion/line.h"
#include "shell/tokenize.h"

namespace {

using shell::repl::detail::split;

bool has_white_space(const std::string& word) {
  return shell::repl::split_white_space(word) != std::vector<std::string>{word};
}

void check_line(std::string_view line) {
  std::vector<std::string> words;
  try {
    words = split(line);
  } catch (const base::ValueError&) {
    return;  // an open quote
  } catch (const std::exception& e) {
    fuzz::unexpected(e, "splitting " + fuzz::printable(line));
    return;
  }
  // A finished line (white space at its end) gives completion the same words. The line editor
  // only ever hands on UTF-8.
  if (base::text::valid_utf8(line) && !line.empty() && has_white_space(std::string(1, line.back()))) {
    auto typed = shell::completion::read_typed_words(line);
    FUZZ_CHECK(typed.tokens == words && typed.word.empty(),
               "completion reads other words than the shell from " + fuzz::printable(line));
  }
  for (const auto& w : shell::repl::split_white_space(line)) {
    FUZZ_CHECK(!w.empty() && !has_white_space(w), "a white-space run holds white space");
  }
  std::string stripped = shell::repl::strip_white_space(line);
  FUZZ_CHECK(shell::repl::strip_white_space(stripped) == stripped, "stripping twice changed " + fuzz::printable(line));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  check_line(text);

  // The input as the words of a line: each one completion can write must come back whole.
  std::vector<std::string> wanted;
  std::string line;
  for (const auto& word : fuzz::split(text, '\0')) {
    auto quoted = shell::completion::quote_word(word);
    if (shell::completion::reads_back_as_is(word)) FUZZ_CHECK(quoted == word, "a plain word was quoted");
    if (!quoted) continue;
    FUZZ_CHECK(split(*quoted) == std::vector<std::string>{word},
               fuzz::printable(word) + " written as " + fuzz::printable(*quoted) + " did not read back");
    wanted.push_back(word);
    line += *quoted + " ";
  }
  FUZZ_CHECK(split(line) == wanted, "quoted words did not read back from " + fuzz::printable(line));
  return 0;
}

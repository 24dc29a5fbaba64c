// Reading the half-typed line under the cursor, which may end anywhere: inside a word, after
// a blank, or inside a quote still open. Nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::completion {

/// The text before the cursor as finished tokens and the word being typed, quotes removed.
/// Blank, tab, CR and LF separate tokens; a token that starts with a quote runs to the same
/// quote and ends right after it; backslashes are ordinary. A text ending inside a quote is
/// split on white space instead. The word is empty when the text ends in white space.
struct SplitLine {
  std::vector<std::string> tokens;
  std::string word;
  friend bool operator==(const SplitLine&, const SplitLine&) = default;
};
SplitLine split_line(std::string_view text);

/// The word the cursor is in, read the way the shell's tokenizer reads the line (a quote
/// opens a quoted run at a word's start or after "=", and a word goes on after the run
/// closes), so its finished words are the ones the command will receive. Also says which
/// characters the word takes on the line, for the completions that replace it.
struct TypedWords {
  std::vector<std::string> tokens;  ///< finished words, quotes removed
  std::string word;                 ///< the word being typed, quotes removed
  size_t raw_length = 0;            ///< code points the word takes on the line, quotes included
  /// The quote that opened the word's first quoted run, if any: completions keep it.
  std::optional<char> quote;
};
TypedWords read_typed_words(std::string_view text);

/// Whether the shell's tokenizer reads `value` back unchanged as one word: not empty, no
/// white space, no quote at its start or right after an "=".
bool reads_back_as_is(std::string_view value);

/// `value` written as one word of the shell's line: as it is when the tokenizer reads it back
/// unchanged, otherwise in double quotes (single quotes when it holds a double quote), or in
/// `prefer` quotes whenever a quote is preferred. Nothing when it cannot be written as one
/// word (white space and both kinds of quote in one name).
std::optional<std::string> quote_word(std::string_view value, std::optional<char> prefer = std::nullopt);

namespace detail {

/// One token without its quotes: a matching pair, or a lone opening quote.
std::string unquote(std::string_view token);

}  // namespace detail
}  // namespace shell::completion

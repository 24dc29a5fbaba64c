// Questions on a terminal: a yes/no confirmation and a text prompt, visible or hidden.
// They read standard input line by line and write the question to standard error, so a
// redirected standard output never swallows it.
#pragma once

#include <string>
#include <string_view>

#include "base/exit.h"

namespace term {

/// Where a question is put and read; descriptors the caller owns.
struct PromptIo {
  int in = 0;
  int out = 2;
};

/// Asks "question [y/N]: " ("[Y/n]" when the default is yes) until the reply is empty (the
/// default), y, yes, n or no in any case; anything else is answered with "Error: invalid
/// input" and the question again. Throws base::Abort on end of input or Ctrl-C.
bool confirm(std::string_view question, bool default_answer, const PromptIo& io = {});

/// Asks "question: " until a non-empty line is entered and returns it without its line end.
/// With `hide`, the terminal does not echo the typed text, and echo is back on whichever way
/// the call ends. Throws base::Abort on end of input or Ctrl-C.
std::string prompt(std::string_view question, bool hide, const PromptIo& io = {});

}  // namespace term

// Whether the full-terminal front ends (the shell, the dashboard) may open here.
#pragma once

#include <string_view>

namespace commands {

/// The variable that keeps the shell and the dashboard from opening.
inline constexpr std::string_view NO_REPL_ENV_VAR = "TOVRIN_NO_REPL";

/// True only when NO_REPL_ENV_VAR is unset or a false value ("", "off", "no", "0", "false";
/// blanks trimmed, any case), TERM (trimmed, any case) is not "dumb", and standard input and
/// standard output are terminals. Reads the environment on every call; prints nothing.
bool interactive_ok();
/// The same test with the terminal facts given.
bool interactive_ok(bool stdin_is_terminal, bool stdout_is_terminal);

}  // namespace commands

// The Python grammar's verdict on a script and the line spans of its top-level statements,
// asked of a local Python 3 interpreter. The script travels on standard input, as data only:
// it is parsed by `ast`, never run, and never named on a command line.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace project::notebook {

/// First and last line (from 1) of one top-level statement, decorators included.
using LineSpan = std::pair<long long, long long>;

struct PythonCheck {
  enum class Verdict {
    parsed,        ///< the script parses; `spans` holds its top-level statements in order
    syntax_error,  ///< the grammar refuses it (indentation errors and NUL characters included)
    unavailable,   ///< no usable interpreter answered; `problem` says why
  };
  Verdict verdict = Verdict::unavailable;
  std::vector<LineSpan> spans;
  std::string problem;
};

/// Seconds the interpreter may take before it is stopped and counted as unavailable.
inline constexpr double PYTHON_CHECK_TIMEOUT_SECONDS = 30;

/// Runs `python -I -S -c <fixed program>` with `text` on standard input. Throws base::ValueError
/// when the interpreter fails on the script for a reason other than its grammar (a script
/// nested too deeply, for one); base::Abort (an interrupt) on Ctrl-C.
PythonCheck check_python(std::string_view text, const std::string& python = "python3");

}  // namespace project::notebook

// The lines of a fetched log, split as Python's str.splitlines splits the whole text, from
// pieces cut anywhere; each line is handed on as soon as it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "kaggle/log_text.h"

namespace commands::watching {

/// The most of one printed line held; the rest of a longer one is dropped and a cut mark says
/// how much, so a log without line ends never fills memory.
inline constexpr std::size_t MAX_PRINTED_LINE = std::size_t{16} << 20;

class LineSplitter {
 public:
  using OnLine = std::function<void(const std::string& line)>;

  explicit LineSplitter(OnLine on_line, std::size_t limit = MAX_PRINTED_LINE);

  void add(std::string_view text);
  /// The end of the text: its last line, even without a line end.
  void finish();

 private:
  // What the bytes so far may be the start of: "\r" may be followed by "\n"; C2, E2 and E2 80
  // are held by the line until the next byte says whether they began a line break.
  enum class After : std::uint8_t { Nothing, Return, C2, E2, E2_80 };

  const char* resolve(const char* p);
  void end_line();

  OnLine on_line_;
  kaggle::CappedText line_;
  After after_ = After::Nothing;
};

/// A line that could not be printed, told apart from the failures of the fetch around it.
struct WriteFailed {
  base::OsError error;
};

/// Fetches the run's complete log and hands each of its lines to `on_line` as it arrives. A
/// base::OsError from `on_line` comes out as WriteFailed; the fetch's failures as they are.
void each_fetched_line(const std::string& kernel_ref, const LineSplitter::OnLine& on_line);

}  // namespace commands::watching

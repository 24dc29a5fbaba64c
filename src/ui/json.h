// JSON mode: standard output carries only JSON documents, one per line, and every human
// line moves to standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "term/stream.h"

namespace ui {

/// The value of the `schema` key of every envelope.
inline constexpr int JSON_SCHEMA = 1;

/// Switches JSON mode on (pinning the standard output of this moment as the data stream)
/// or off (forgetting it). The standard output console follows the mode.
void set_json(bool enabled = true);

/// The stream a document goes to now: the pinned data stream unless it has been closed,
/// else the current standard output.
term::Stream& data_out();

struct DataOptions {
  std::optional<std::string> command;  ///< null in the envelope when absent
  bool ok = true;
};

/// In JSON mode writes one envelope {"tovrin", "schema", "ok", "command", "data"} on one
/// line, ASCII only, as one write with its line end; does nothing otherwise.
void data(const base::Json& payload, const DataOptions& options = {});

/// One line of a kernel's own log: the document {"line": …} in JSON mode (ill-formed UTF-8
/// replaced, never an error); otherwise the bytes and a line end on standard output, never
/// read as markup, with control sequences other than colours removed on a terminal. Lines
/// that follow each other within milliseconds into a pipe or file share one write.
void log_line(std::string_view line);

/// Writes now the log lines that a burst into a pipe or file is still gathering (they go out
/// on their own within milliseconds, before any other output and at exit). Throws
/// base::OsError when that write fails.
void flush_log_lines();

/// Held by a command whose work goes on for another output when standard output fails (a
/// log's --output copy): while it lives, a failed write of a log line or a document to standard
/// output is kept instead of thrown, and from then on nothing more goes there. Standard output
/// is put back as it ends. One at a time.
class OutputMayFail {
 public:
  OutputMayFail();
  ~OutputMayFail();
  OutputMayFail(const OutputMayFail&) = delete;
  OutputMayFail& operator=(const OutputMayFail&) = delete;

  /// flush_log_lines(), its failure kept as the others.
  void flush();
  /// The error number of standard output's first failed write; 0 while none failed.
  int failure() const;
};

}  // namespace ui

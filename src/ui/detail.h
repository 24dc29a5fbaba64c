// The output layer's process-wide state, in one place. Only src/ui includes this.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "term/prompt.h"
#include "term/stream.h"
#include "term/text.h"
#include "ui/output.h"

namespace ui::detail {

struct State {
  /// Serialises every write of the layer, so lines, documents and spinner frames never mix.
  std::mutex write_mutex;
  std::atomic<term::Stream*> out;
  std::atomic<term::Stream*> err;
  /// The data stream pinned when JSON mode was switched on; null when absent.
  std::atomic<term::Stream*> data{nullptr};
  std::atomic<bool> json{false};
  std::atomic<bool> compact{false};
  std::atomic<Renderer> renderer;
  /// The stream a spinner is drawing on, so other writes can erase its line first.
  std::atomic<term::Stream*> transient{nullptr};
  /// How questions reach a person; a seam for tests.
  std::function<bool()> stdin_is_terminal;
  term::PromptIo prompt_io;
};

State& state();

/// Puts the state back as loading leaves it, on the process's real streams.
void reset();

/// One whole write to `stream` under the output lock. A spinner's line on a terminal is
/// erased first (unless `erase_spinner` is false: the spinner's own frames), so the written
/// text starts at the left edge; the spinner redraws itself.
void write(term::Stream& stream, std::string_view bytes, bool erase_spinner = true);

/// Outside text as one line on `stream`, never read as markup: the bytes on a file or pipe;
/// on a terminal without control sequences (colour sequences kept when `keep_sgr`).
void put_raw(term::Stream& stream, std::string_view text, bool keep_sgr);

/// One line of a kernel's log (a line end is added) for `stream`, as put_raw writes it with
/// colours kept. Lines that reach a pipe or a file in a burst are gathered into one write, held
/// at most LOG_GATHER and written before any other write of the layer and at exit; a lone line,
/// and every line to a terminal or to memory, is written at once. Throws base::OsError for a
/// failed write, also one of lines gathered earlier. (log_sink.cpp)
void put_log_line(term::Stream& stream, std::string_view text, bool sanitize_on_terminal);
/// A line made for the stream, as put_log_line writes it unsanitized: `write` puts its bytes at
/// the end of the string it is given, where lines gather, so a line is never copied there.
void put_log_line(term::Stream& stream, const std::function<void(std::string&)>& write);
/// Writes the gathered log lines now; called with the write lock held. A failure is kept for
/// the next put_log_line to throw.
void flush_log_locked() noexcept;
inline constexpr auto LOG_GATHER = std::chrono::milliseconds(2);
/// Writes what is gathered and forgets a kept failure and the burst under way (reset() does,
/// so a stream a test bound never outlives its lines).
void settle_log_gather() noexcept;

/// Styled lines as bytes for `stream`: SGR at its depth, each line ended, and on a terminal
/// every run cleaned of control sequences.
std::string render_lines(const term::Stream& stream, const std::vector<term::Text>& lines);

/// Writes one line (a line end is added) to `stream`: under the styled renderer the markup
/// is read; text goes to a terminal without control sequences (our colours only).
void put_line(term::Stream& stream, std::string_view line);

/// The stream styling on this thread is being decided for (colour per destination).
term::Stream& styling_target();

/// Decides styling for `stream` on this thread for its lifetime.
class StyleFor {
 public:
  explicit StyleFor(term::Stream& stream);
  ~StyleFor();
  StyleFor(const StyleFor&) = delete;
  StyleFor& operator=(const StyleFor&) = delete;

 private:
  term::Stream* previous_;
};

/// Builds a line with colour decided for the stream it will land on (standard error when
/// `err` or in JSON mode, else standard output), then emits it.
template <typename Build>
void emit_built(bool err, Build build);

}  // namespace ui::detail

#include "ui/console.h"

template <typename Build>
void ui::detail::emit_built(bool err, Build build) {
  term::Stream& dest = err || is_json() ? standard_error() : standard_output();
  StyleFor target(dest);
  emit(build(), {.err = err});
}

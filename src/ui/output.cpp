#include "ui/output.h"

#include <csignal>

#include "base/env.h"
#include "term/markup.h"
#include "term/sanitize.h"
#include "term/terminal.h"
#include "ui/detail.h"

#ifndef TOVRIN_STYLED
#define TOVRIN_STYLED 1
#endif

namespace ui {
namespace detail {
namespace {

term::FdStream real_out(1);
term::FdStream real_err(2);
thread_local term::Stream* target = nullptr;

constexpr Renderer kBuiltRenderer = TOVRIN_STYLED ? Renderer::Styled : Renderer::Plain;

void load(State& s) {
  s.out = &real_out;
  s.err = &real_err;
  s.data = nullptr;
  s.json = false;
  s.transient = nullptr;
  s.renderer = kBuiltRenderer;
  s.compact = !base::env::get_or(ENV_COMPACT, "").empty();
  s.stdin_is_terminal = [] { return term::is_terminal(0); };
  s.prompt_io = {};
}

}  // namespace

State& state() {
  static State* s = [] {
    auto* fresh = new State;  // never destroyed: threads may still print during exit
    load(*fresh);
    return fresh;
  }();
  return *s;
}

void reset() {
  settle_log_gather();
  load(state());
}

void write(term::Stream& stream, std::string_view bytes, bool erase_spinner) {
  State& s = state();
  std::lock_guard lock(s.write_mutex);
  flush_log_locked();  // gathered log lines come first: the order of lines is the order of calls
  term::Stream* spinning = s.transient;
  if (erase_spinner && spinning && spinning->is_terminal() && stream.is_terminal()) {
    stream.write("\r\x1b[2K" + std::string(bytes));
  } else {
    stream.write(bytes);
  }
}

std::string render_lines(const term::Stream& stream, const std::vector<term::Text>& lines) {
  std::string bytes;
  for (const term::Text& line : lines) {
    bytes += (stream.is_terminal() ? line.sanitized() : line).render(stream.color_depth());
    bytes += '\n';
  }
  return bytes;
}

void put_line(term::Stream& stream, std::string_view line) {
  if (is_rich()) {
    write(stream, render_lines(stream, {term::parse_markup(line)}));
    return;
  }
  std::string bytes = stream.is_terminal()
                          ? term::sanitize(line, {.keep_sgr = true, .reset_after_sgr = false})
                          : std::string(line);
  bytes.push_back('\n');
  write(stream, bytes);
}

void put_raw(term::Stream& stream, std::string_view text, bool keep_sgr) {
  std::string bytes = stream.is_terminal() ? term::sanitize(text, {.keep_sgr = keep_sgr})
                                           : std::string(text);
  bytes.push_back('\n');
  write(stream, bytes);
}

term::Stream& styling_target() { return target ? *target : human(); }

StyleFor::StyleFor(term::Stream& stream) : previous_(target) { target = &stream; }
StyleFor::~StyleFor() { target = previous_; }

}  // namespace detail

void init() {
  std::signal(SIGPIPE, SIG_IGN);
  detail::reset();
}

Renderer renderer() { return detail::state().renderer; }
bool is_rich() { return renderer() == Renderer::Styled; }

void set_compact(bool enabled) { detail::state().compact = enabled; }
bool is_compact() { return detail::state().compact; }
bool is_json() { return detail::state().json; }

term::Stream& standard_output() { return *detail::state().out; }
term::Stream& standard_error() { return *detail::state().err; }
term::Stream& human() { return is_json() ? standard_error() : standard_output(); }

bool supports_color() { return supports_color(standard_output()); }
bool supports_color(const term::Stream& stream) { return term::color_allowed(stream.is_terminal()); }

}  // namespace ui

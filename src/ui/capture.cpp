/*
 * Points the process-wide output state at in-memory streams for an object's lifetime, so two such
 * objects must not overlap.
 */
#include "ui/capture.h"

#include "ui/detail.h"

namespace ui {

Capture::Capture(Options options) : out_(options.out), err_(options.err) {
  detail::reset();
  detail::State& s = detail::state();
  s.out = &out_;
  s.err = &err_;
  s.renderer = options.renderer;
  s.compact = options.compact;
  s.stdin_is_terminal = [tty = options.stdin_terminal] { return tty; };
  if (options.prompt_io) s.prompt_io = *options.prompt_io;
}

// Runs before the member streams are destroyed, so the state keeps no pointer to them.
Capture::~Capture() { detail::reset(); }

void Capture::redirect_output(term::Stream& stream) { detail::state().out = &stream; }

}  // namespace ui

#include "term/screen.h"

#include <algorithm>
#include <utility>

namespace term {

namespace {

// Frames are wrapped in synchronised output, so a terminal that knows it shows each whole.
constexpr std::string_view SYNC_BEGIN = "\x1b[?2026h";
constexpr std::string_view SYNC_END = "\x1b[?2026l";

std::string move_to(int row) { return "\x1b[" + std::to_string(row + 1) + ";1H"; }

}  // namespace

FullScreen::FullScreen(Io io) : io_(std::move(io)) {
  if (io_.depth == ColorDepth::None) io_.depth = ColorDepth::Mono;
  io_.write(SCREEN_ENTER);
  open_ = true;
}

FullScreen::~FullScreen() {
  try {
    close();
  } catch (...) {
    // The terminal went away; there is nobody left to show anything to.
  }
}

void FullScreen::close() {
  if (!open_) return;
  open_ = false;
  io_.write(SCREEN_LEAVE);
}

WindowSize FullScreen::size() const {
  WindowSize s = io_.size ? io_.size() : WindowSize{80, 24};
  return {std::max(1, s.columns), std::max(1, s.rows)};
}

void FullScreen::show(Canvas canvas) {
  const bool resized = !shown_ || canvas.width() != shown_->width() || canvas.height() != shown_->height();
  std::string frame;
  for (int y = 0; y < canvas.height(); ++y) {
    if (!resized && canvas.same_row(*shown_, y)) continue;
    frame += move_to(y);
    frame += canvas.render_row(y, io_.depth);
  }
  shown_ = std::move(canvas);
  if (frame.empty()) return;
  std::string out;
  out.reserve(frame.size() + 32);
  out += SYNC_BEGIN;
  if (resized) out += "\x1b[2J";
  out += frame;
  out += SYNC_END;
  io_.write(out);
}

}  // namespace term

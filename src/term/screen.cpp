#include "term/screen.h"

#include <algorithm>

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

void FullScreen::show(const Canvas& canvas) {
  const bool resized = canvas.width() != width_ || canvas.height() != height_;
  if (resized) {
    width_ = canvas.width();
    height_ = canvas.height();
    shown_.assign(static_cast<size_t>(height_), std::string());
  }
  std::string frame;
  for (int y = 0; y < height_; ++y) {
    std::string row = canvas.render_row(y, io_.depth);
    if (!resized && row == shown_[static_cast<size_t>(y)]) continue;
    frame += move_to(y);
    frame += row;
    shown_[static_cast<size_t>(y)] = std::move(row);
  }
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

#include "ui/spinner.h"

#include <algorithm>
#include <chrono>

#include "term/sanitize.h"
#include "term/width.h"
#include "ui/console.h"
#include "ui/detail.h"
#include "ui/output.h"
#include "ui/style.h"

namespace ui {

Spinner::Spinner(std::string message) : message_(std::move(message)), silent_(is_json()) {
  if (silent_) return;
  term::Stream& out = standard_output();
  if (!out.is_terminal()) return;
  stream_ = &out;
  previous_transient_ = detail::state().transient.exchange(stream_);
  auto writer = [this](std::string_view bytes) { detail::write(*stream_, bytes, false); };
  if (Console* c = console()) {
    progress_ = std::make_unique<term::ProgressLine>(c->stream(), writer, message_);
    progress_->start();
  } else {
    ticker_.start(std::chrono::milliseconds(100), [this](unsigned n) { draw_plain(n); });
  }
}

Spinner::~Spinner() { stop(); }

void Spinner::draw_plain(unsigned n) {
  std::string message;
  {
    std::lock_guard lock(mutex_);
    message = term::sanitize(message_, {.keep_newlines = false});
    drawn_ = true;
    widest_ = std::max(widest_, term::display_width(message));
  }
  detail::StyleFor target(*stream_);
  // Appended rather than `"\r" + ...`: g++ 12 -O3 misreads that insert as a huge copy.
  std::string frame = "\r";
  frame += style("info", FRAMES[n % FRAMES.size()]);
  frame += ' ';
  frame += message;
  detail::write(*stream_, frame, false);
}

void Spinner::update(std::string message) {
  std::lock_guard lock(mutex_);
  message_ = std::move(message);
  if (progress_) progress_->update(message_);
}

std::string Spinner::message() const {
  std::lock_guard lock(mutex_);
  return message_;
}

void Spinner::stop() {
  if (stopped_ || !stream_) {
    stopped_ = true;
    return;
  }
  stopped_ = true;
  if (progress_) progress_->stop();
  ticker_.stop();
  if (drawn_) {
    try {
      std::string blank = "\r";
      blank.append(widest_ + 4, ' ');
      blank += '\r';
      detail::write(*stream_, blank, false);
    } catch (...) {
      // Clearing is cosmetic; it must never replace the failure that may be passing.
    }
  }
  detail::state().transient = previous_transient_;
}

}  // namespace ui

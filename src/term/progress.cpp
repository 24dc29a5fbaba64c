#include "term/progress.h"

#include <cstdio>

#include "term/markup.h"

namespace term {
namespace {

std::string clock_text(std::chrono::seconds elapsed) {
  long long s = elapsed.count();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}

}  // namespace

ProgressLine::ProgressLine(const Stream& stream, Writer writer, std::string description)
    : stream_(stream), writer_(std::move(writer)), description_(std::move(description)) {}

Text ProgressLine::frame(unsigned n, std::chrono::seconds elapsed, const std::string& description,
                         size_t width) {
  Text line(FRAMES[n % FRAMES.size()], Style{.fg = Color::standard(2)});
  line.append(" ").append(parse_markup(description).sanitized(false)).append(" ");
  line.append(clock_text(elapsed), Style{.fg = Color::standard(3)});
  // One column short of the width, so the terminal never wraps the line it redraws.
  return line.ellipsized(width > 1 ? width - 1 : 1);
}

void ProgressLine::start() {
  if (!stream_.is_terminal() || ticker_.running()) return;
  started_ = std::chrono::steady_clock::now();
  ticker_.start(std::chrono::milliseconds(80), [this](unsigned n) {
    std::string description;
    {
      std::lock_guard lock(mutex_);
      description = description_;
      drawn_ = true;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - started_);
    Text line = frame(n, elapsed, description, static_cast<size_t>(stream_.width()));
    // Appended rather than `"\r" + ...`: g++ 12 -O3 misreads that insert as a huge copy.
    std::string bytes = "\r";
    bytes += line.render(stream_.color_depth());
    bytes += "\x1b[K";
    writer_(bytes);
  });
}

void ProgressLine::update(std::string description) {
  std::lock_guard lock(mutex_);
  description_ = std::move(description);
}

void ProgressLine::stop() {
  if (!ticker_.running()) return;
  ticker_.stop();
  bool drawn;
  {
    std::lock_guard lock(mutex_);
    drawn = drawn_;
  }
  if (drawn) {
    try {
      writer_("\r\x1b[2K");
    } catch (...) {
      // Erasing is cosmetic; a stream that failed must not turn a stop into a failure.
    }
  }
}

}  // namespace term

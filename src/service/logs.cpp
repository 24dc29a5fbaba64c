#include "service/logs.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kaggle/client.h"
#include "kaggle/finished_log.h"
#include "kaggle/types.h"
#include "service/client_cache.h"

namespace service {

namespace {

std::string message_of(const std::exception_ptr& cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "";
  }
}

std::optional<int> status_of(const std::exception_ptr& cause) {
  try {
    std::rethrow_exception(cause);
  } catch (const kaggle::HasHttpStatus& e) {
    return e.http_status();
  } catch (...) {
    return std::nullopt;
  }
}

/// Keeps `stop` pointed at the open stream for as long as the attempt reads it.
class Attached {
 public:
  Attached(StreamStop* stop, kaggle::LogStream* stream) : stop_(stop) {
    if (stop_) stop_->attach(stream);
  }
  ~Attached() {
    if (stop_) stop_->attach(nullptr);
  }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  StreamStop* stop_;
};

}  // namespace

bool SeenLog::take(std::size_t position, const kaggle::LogEvent& event) {
  if (position < prints_.size()) return prints_[position] == event.print;
  if (position == prints_.size()) prints_.push_back(event.print);
  return true;
}

LogStreamInterrupted::LogStreamInterrupted(std::size_t count, std::exception_ptr cause)
    : base::Error(message_of(cause)), count_(count), cause_(std::move(cause)), status_(status_of(cause_)) {}

void StreamStop::request() {
  requested_.store(true);
  std::lock_guard lock(mutex_);
  if (stream_) stream_->cancel();
}

bool StreamStop::answered() {
  std::lock_guard lock(mutex_);
  return stream_ && stream_->answered();
}

void StreamStop::attach(kaggle::LogStream* stream) {
  std::lock_guard lock(mutex_);
  stream_ = stream;
  if (stream_ && requested_.load()) stream_->cancel();
}

namespace detail {

std::size_t consume(kaggle::Client& client, std::string_view kernel_ref, const OnLine& on_line,
                     std::size_t& counter, const StreamOptions& options) {
  const std::size_t skip = counter;
  std::size_t index = 0;
  if (options.at_end) *options.at_end = false;
  if (options.stop && options.stop->requested()) return counter;

  std::unique_ptr<kaggle::LogStream> stream;
  try {
    stream = client.kernels_logs_stream(kernel_ref);
  } catch (const std::exception&) {
    throw LogStreamInterrupted(counter, std::current_exception());
  }
  Attached attached(options.stop, stream.get());
  if (options.run_ended) stream->run_ended();
  bool opened = false;

  // Events the stream read but dropped as it was cut were had all the same: a replay that is
  // not those events there is another run's.
  auto take_held_back = [&] {
    if (!options.seen_log) return;
    std::size_t position = index;
    for (const kaggle::LogEvent& event : stream->held_back()) {
      if (!options.seen_log->take(position++, event)) throw RunReplaced();
    }
  };

  // Every attachment replays from the first event. One that ends before the caller's count (a
  // connection closed early) brought only events already shown, so the count never goes back.
  while (true) {
    std::optional<kaggle::LogEvent> event;
    try {
      event = stream->next();
    } catch (const std::exception&) {
      take_held_back();
      throw LogStreamInterrupted(counter, std::current_exception());
    }
    // Asked once Kaggle has answered, before anything of it is handed on: an open stream goes
    // on with the run it was opened on.
    if (index == 0 && !opened) {
      opened = true;
      // A stream cut before anything came brought no run to ask about.
      const bool cut = !event && options.stop && options.stop->requested();
      if (options.opened && !cut) options.opened();
    }
    if (!event) {
      take_held_back();
      if (options.at_end) *options.at_end = stream->at_end();
      break;
    }
    const std::size_t position = index++;
    if (options.should_stop && options.should_stop()) break;
    if (options.seen_log && !options.seen_log->take(position, *event)) throw RunReplaced();
    if (position < skip) continue;  // a replay of an event the caller has seen
    if (event->malformed) {
      throw LogStreamInterrupted(counter, std::make_exception_ptr(base::TypeError("a log event is not a map")));
    }
    if (event->text) on_line(*event->text);
    counter = index;
  }
  return counter;
}

}  // namespace detail

std::size_t stream_logs(std::string_view kernel_ref, const OnLine& on_line, const StreamOptions& options) {
  std::size_t counter = options.seen_count;
  return with_client(
      [&](kaggle::Client& client) { return detail::consume(client, kernel_ref, on_line, counter, options); });
}

std::string fetch_logs(std::string_view kernel_ref) {
  return with_client([&](kaggle::Client& client) { return client.kernels_logs(kernel_ref); });
}

void fetch_logs_each(std::string_view kernel_ref, const std::function<void(std::string_view text)>& on_text) {
  bool handed = false;
  auto hand_on = [&](std::string_view text) {
    handed = true;
    on_text(text);
  };
  try {
    with_client([&](kaggle::Client& client) {
      try {
        client.kernels_logs_each(kernel_ref, hand_on);
      } catch (const std::exception& e) {
        // A fresh sign-in would ask again and hand the same text on twice.
        if (handed && detail::is_auth_error(e)) throw kaggle::ProtocolError(e.what());
        throw;
      }
      return 0;
    });
  } catch (const kaggle::WholeLogNeeded&) {
    on_text(fetch_logs(kernel_ref));
  }
}

}  // namespace service

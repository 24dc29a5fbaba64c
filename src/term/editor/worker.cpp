#include "term/editor/worker.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/threads.h"

namespace term::editor {

CompletionWorker::CompletionWorker(std::shared_ptr<Completer> completer) : completer_(std::move(completer)) {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  thread_ = base::threads::spawn(kThreadName, [this] { run(); });
}

CompletionWorker::~CompletionWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (cancel_running_) cancel_running_->store(true);
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void CompletionWorker::submit(std::uint64_t id, std::string text_before_cursor) {
  {
    std::lock_guard lock(mutex_);
    if (cancel_running_) cancel_running_->store(true);
    job_.emplace(id, std::move(text_before_cursor));
    wanted_ = id;
    answer_.reset();
    drain_pipe();
  }
  changed_.notify_all();
}

void CompletionWorker::cancel() {
  std::lock_guard lock(mutex_);
  if (cancel_running_) cancel_running_->store(true);
  job_.reset();
  wanted_ = 0;
  answer_.reset();
  drain_pipe();
}

std::optional<CompletionWorker::Answer> CompletionWorker::take() {
  std::lock_guard lock(mutex_);
  drain_pipe();
  std::optional<Answer> out = std::move(answer_);
  answer_.reset();
  return out;
}

std::optional<CompletionWorker::Answer> CompletionWorker::wait(std::uint64_t id, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return (answer_ && answer_->id == id) || wanted_ != id; });
  if (!answer_ || answer_->id != id) return std::nullopt;
  drain_pipe();
  std::optional<Answer> out = std::move(answer_);
  answer_.reset();
  return out;
}

void CompletionWorker::drain_pipe() {
  char buf[64];
  while (pipe_[0] >= 0 && ::read(pipe_[0], buf, sizeof buf) > 0) {
  }
}

void CompletionWorker::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || job_.has_value(); });
    if (stopping_) return;
    auto [id, text] = std::move(*job_);
    job_.reset();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    cancel_running_ = cancel;
    lock.unlock();

    std::vector<CompletionItem> items;
    try {
      items = completer_->complete(CompletionRequest{std::move(text), cancel.get()});
    } catch (...) {
      // A failing completer offers nothing; typing goes on.
      items.clear();
    }

    lock.lock();
    cancel_running_.reset();
    if (!cancel->load() && !stopping_ && wanted_ == id) {
      answer_ = Answer{id, std::move(items)};
      char b = 1;
      if (pipe_[1] >= 0) [[maybe_unused]] auto n = ::write(pipe_[1], &b, 1);
      changed_.notify_all();
    }
  }
}

}  // namespace term::editor

// Runs a completer on a thread of its own, so a slow answer (a large folder) never holds up
// typing. Only the newest request matters: a new one cancels the one before.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "term/editor/completion.h"

namespace term::editor {

class CompletionWorker {
 public:
  /// The name the worker thread is registered under.
  static constexpr const char* kThreadName = "tovrin-complete";

  struct Answer {
    std::uint64_t id = 0;
    std::vector<CompletionItem> items;
  };

  explicit CompletionWorker(std::shared_ptr<Completer> completer);
  /// Cancels the running request and waits for the thread to end.
  ~CompletionWorker();
  CompletionWorker(const CompletionWorker&) = delete;
  CompletionWorker& operator=(const CompletionWorker&) = delete;

  /// Asks for the items of `text_before_cursor` under `id`; a request still queued or running
  /// is cancelled and its answer never handed out.
  void submit(std::uint64_t id, std::string text_before_cursor);
  /// Drops every request and answer.
  void cancel();
  /// The finished answer, if one is waiting.
  std::optional<Answer> take();
  /// Waits up to `limit` for the answer to `id`.
  std::optional<Answer> wait(std::uint64_t id, std::chrono::milliseconds limit);
  /// Readable while an answer is waiting (for poll()).
  int fd() const { return pipe_[0]; }

 private:
  void run();
  void drain_pipe();

  std::shared_ptr<Completer> completer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::pair<std::uint64_t, std::string>> job_;
  std::uint64_t wanted_ = 0;  // the id whose answer is still wanted (0: none)
  std::optional<Answer> answer_;
  std::shared_ptr<std::atomic<bool>> cancel_running_;
  bool stopping_ = false;
  int pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace term::editor

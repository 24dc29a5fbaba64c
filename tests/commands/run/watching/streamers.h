// Waiting for the log streamers a watch leaves behind: one may outlive its watch for a moment.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "base/threads.h"
#include "commands/run/watching/stream_watch.h"

namespace watching_test {

/// Waits (at most 10 s) until no streamer is alive.
inline bool streamers_end() {
  for (int i = 0; i < 1000; ++i) {
    if (base::threads::count(std::string(commands::watching::LOG_STREAM_THREAD)) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace watching_test

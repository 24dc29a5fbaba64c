// The shell's background refresh of the stored quota snapshot, so the GPU figure beside the
// prompt stays current without anybody asking Kaggle in front of the user.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace shell::repl {

inline constexpr std::string_view QUOTA_THREAD_NAME = "tovrin-quota";
/// The pause between the end of one refresh and the start of the next.
inline constexpr std::chrono::seconds QUOTA_REFRESH_SECONDS{600};

struct RefresherParts {
  /// Whether Kaggle credentials exist here (a local test, no network).
  std::function<bool()> has_credentials;
  /// One refresh of the stored snapshot; true when it was written.
  std::function<bool()> refresh;
  /// The pause between refreshes.
  std::function<void(std::chrono::seconds)> sleep;
};
/// The real credentials test, the quota cache's refresh and a plain sleep.
RefresherParts default_refresher_parts();

/// Without credentials starts nothing and returns false. Otherwise starts one detached thread
/// named QUOTA_THREAD_NAME that refreshes at once and then QUOTA_REFRESH_SECONDS after each
/// refresh ends, prints nothing, outlives failed refreshes (and a Ctrl-C meant for a command),
/// and ends for good on a process exit (refused credentials); returns true.
bool start_quota_refresher(const RefresherParts& parts = default_refresher_parts());

}  // namespace shell::repl

// Package initialisation: runs once per process before any command code.
#pragma once

#include <functional>
#include <string_view>

#include "state/identity.h"

namespace app {

/// The version the program publishes to code that loads it.
inline constexpr std::string_view PUBLISHED_VERSION = state::identity::VERSION;

/// Runs `step`, swallowing every ordinary failure (std::exception) silently; a Ctrl-C or an
/// exit request passes through.
void guarded(const std::function<void()>& step);

/// Ignores the signals of a failed write (a file-size limit then fails the write with EFBIG
/// rather than killing the process mid-write) and keeps the record of what the program makes
/// (base/made_record.h) in the configuration folder, then runs the one-time legacy-profile
/// import and the removal of the temp files killed writes left beside the state files,
/// kaggle.json and the access-token file, each inside `guarded`, at most once per process (a
/// run ended by Ctrl-C or an exit request does not count).
void startup();

}  // namespace app

// What a push says besides its own lines, the same for `push`, `execute` and `run`: a title
// Kaggle will not take for the id, a machine Kaggle no longer has, what Kaggle refused to add to
// the version it started, and a push Kaggle took as another kernel than the id.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "project/kernel_metadata.h"
#include "service/push.h"

namespace commands::pushing {

namespace fs = std::filesystem;

/// Builds the project's push request (checked, nothing sent), warns when its title resolves to
/// another slug than its id's (or cannot be read, ICU missing), when it names a retired machine
/// shape and when its switches contradict its shape, sends it under a spinner showing `busy`,
/// and after an accepted push warns once naming each item Kaggle refused. `before_send`, when
/// given, runs under the spinner just before the request goes. A refused push
/// (service::PushRejected) and the client's failures pass.
service::PushRecord push(const fs::path& folder, const project::KernelMetadata& meta, const std::string& busy,
                         const std::function<void()>& before_send = {});

/// The warning for a push of `id_ref` ("owner/slug") under `title`, when the slug Kaggle makes
/// of the title is not the id's (compared as Kaggle's client does, the id's in lower case):
/// what Kaggle does with a new kernel and with an existing one (the title kept to one row on a
/// terminal), or, for a title that gives no slug at all, that Kaggle refuses the push. Nothing
/// when they agree, or when either is empty. Throws base::icu::Missing when a title beyond
/// ASCII meets no ICU.
std::optional<std::string> title_warning(std::string_view id_ref, std::string_view title);

/// The warning for a push whose "machine_shape" names a shape Kaggle has retired (matched as
/// Kaggle's client does): the shape, and the machine Kaggle runs the push on instead. Nothing
/// for any other shape. The request itself is never changed.
std::optional<std::string> retired_warning(std::string_view machine_shape);

/// The warning for a request whose switches contradict its machine shape (or ask for a GPU and
/// a TPU at once): what it asks, that it goes as written, and the machine the screen counts.
/// Nothing when they agree.
std::optional<std::string> machine_warning(const kaggle::KernelPushRequest& request);

/// The warning of an accepted push that Kaggle made without some items: each by kind and name
/// (each name kept to one row on a terminal), and the version started without them. Nothing
/// when it refused none.
std::optional<std::string> refused_warning(const service::PushRecord& pushed);

/// One warning when Kaggle took the push as `answered`, another kernel than the id `sent`
/// (compared ignoring case): it names both and says to set "id" to the answered one. With
/// `watching`, also that the answered kernel is the one watched.
void note_other_kernel(const std::string& answered, const std::string& sent, bool watching);

}  // namespace commands::pushing

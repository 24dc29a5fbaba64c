// A push request built from a project folder's kernel metadata and the code file it names.
#pragma once

#include <filesystem>

#include "base/json.h"
#include "kaggle/types.h"

namespace kaggle {

/// The request for `metadata` (the parsed kernel-metadata.json of `folder`) with the checks
/// Kaggle's client makes before a push (an id, a title of five characters or more, a known
/// language and kernel type, "is_private", "enable_gpu", "enable_tpu" and "enable_internet"
/// read by base::metadata_switch, as Kaggle's client reads them). Only the
/// code file is read, and only when it lies inside `folder`. A notebook is sent with its code
/// cells' outputs emptied.
/// Throws base::OsError, base::JsonDecodeError, base::UnicodeDecodeError or base::ValueError.
KernelPushRequest push_request(const base::Json& metadata, const std::filesystem::path& folder);

}  // namespace kaggle

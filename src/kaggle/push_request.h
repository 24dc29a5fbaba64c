// A push request built from a project folder: kernel-metadata.json and the code file it names.
#pragma once

#include <filesystem>

#include "kaggle/types.h"

namespace kaggle {

inline constexpr const char* KERNEL_METADATA_FILE = "kernel-metadata.json";

/// Reads `folder`/kernel-metadata.json and the code file, with the checks Kaggle's client makes
/// before a push (an id, a title of five characters or more, a known language and kernel type,
/// booleans as true/false). Only the code file is read, and only when it lies inside `folder`.
/// A notebook is sent with its code cells' outputs emptied.
/// Throws base::OsError, base::JsonDecodeError, base::UnicodeDecodeError or base::ValueError.
KernelPushRequest push_request_from_folder(const std::filesystem::path& folder);

}  // namespace kaggle

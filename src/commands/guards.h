// The checks every command acting on a project folder or a kernel makes first: refuse early,
// uniformly, and before anything is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "project/kernel_metadata.h"

namespace commands {

namespace fs = std::filesystem;

/// A `--dir` value as commands use it: "~" expanded, absolute, links resolved.
fs::path project_folder(const std::string& dir);

/// <folder>/kernel-metadata.json when something of that name exists there (it is not read).
/// Otherwise — or when it is a link that leads nowhere, named with its target — refuses (a
/// Refusal: the error, the remedy, status 1), having written nothing. Temp files a killed
/// rewrite of kernel-metadata.json or runtime.json left go first.
fs::path require_project(const fs::path& folder);

/// Refuses, with the reason and how to retarget the project, when Kaggle could not run `meta`;
/// then a kernel name Kaggle's client refuses for its length (require_long_enough_name).
void require_coherent_metadata(const project::KernelMetadata& meta, const fs::path& folder);

/// Refuses, in one line naming the member, an on/off member of kernel-metadata.json that
/// Kaggle's client would refuse (base::metadata_switch), before anything is written or sent.
void require_readable_switches(const project::KernelMetadata& meta);

/// Refuses in one line a "machine_shape" that is neither text nor null: it is sent as it is.
void require_text_shape(const project::KernelMetadata& meta);

/// `kernel_ref` when given and not empty (unchecked); otherwise the "id" of the folder's
/// kernel-metadata.json. Refuses when neither exists, or the file is a link that leads nowhere
/// (the refusal of require_project); a damaged file's error passes.
std::string resolve_ref(const std::optional<std::string>& kernel_ref, const std::string& folder);

/// Refuses in one line (a Refusal, status 1), before anything is made, a file the file system
/// cannot hold: a name longer than the file system holding its folder takes, or a whole path
/// longer than the system takes. It would pass for a file that is there and fail at the first read.
void require_fits(const fs::path& file);

/// Refuses in one line (a Refusal, status 1), before anything is made, a name that is not
/// UTF-8: Kaggle takes names in UTF-8 only, and a name that reaches it otherwise names a file
/// that is not there. The bad bytes are shown escaped ("caf\xe9.ipynb").
void require_utf8_name(std::string_view name);

/// Refuses in one line, as require_utf8_name does, the text of `option` ("--message") when it is
/// not UTF-8: Kaggle would be sent other text than the one given.
void require_utf8_text(std::string_view option, std::string_view text);

/// Refuses in one line, as require_utf8_name does, a path to keep in the settings that is not
/// UTF-8: the settings file holds text, and would hold another path than the one given.
void require_utf8_path(std::string_view path);

/// Refuses in one line, as require_fits does, a folder too deep for `file`, one tovrin writes
/// there itself: "too long for <what>: <remedy>."
void require_room_for(const fs::path& file, const std::string& what, const std::string& remedy);

/// Makes sure runtime.json exists, seeded from kernel-metadata.json, when the folder is a
/// project; does nothing otherwise.
void ensure_init(const fs::path& folder);

}  // namespace commands

// The files a project folder holds, named once below every layer that opens them: the Kaggle
// client writes kernel-metadata.json on a pull and names it in its push checks, the project
// layer reads and rewrites it, and the commands, the shell and the dashboard look for it. Also
// how large a project file may be before it is refused unread.
#pragma once

#include <cstddef>
#include <string_view>

namespace base {

inline constexpr std::string_view KERNEL_METADATA_FILE = "kernel-metadata.json";

/// The longest kernel-metadata.json or runtime.json (or another JSON document the user keeps
/// in a project) that is read. A real one holds a few dozen members and stays below a few
/// kilobytes, even with hundreds of dataset sources; the cap only stops a link to a device or
/// a runaway file from being read into memory (a parsed document takes several times its text).
inline constexpr std::size_t PROJECT_DOCUMENT_MAX_BYTES = std::size_t{16} << 20;

/// The longest code file (notebook or script) that is read, instrumented, uploaded or
/// converted. Notebooks with embedded images reach tens of megabytes; a gibibyte is far above
/// any that Kaggle would take.
inline constexpr std::size_t CODE_FILE_MAX_BYTES = std::size_t{1} << 30;

}  // namespace base

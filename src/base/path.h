// Path text as the program shows and stores it, and confinement of outside names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base::path {

namespace fs = std::filesystem;

/// The path's text in its normal written form: repeated separators collapsed, "." parts
/// dropped, no trailing separator; ".." is kept. "" stays "" and "." stays ".".
std::string text(const fs::path& p);

/// Absolute against the working directory, "." and ".." and symbolic links resolved; the
/// path need not exist. No trailing separator.
fs::path resolve(const fs::path& p);

/// True when `p` (resolved) lies inside `root` (resolved) or is `root` itself.
bool is_within(const fs::path& root, const fs::path& p);

/// `root` joined with a name that came from outside (Kaggle, an archive, a metadata file),
/// or nothing when the name is absolute, empty, climbs out with "..", or reaches through an
/// existing link to a place outside `root`.
std::optional<fs::path> confine(const fs::path& root, const std::string& name);

/// Whether the path text `a` sorts before `b` as std::filesystem::path orders them, component by
/// component, for texts in the written form of text() (a separator ends a component, so it
/// sorts before any other character), without making either a path.
bool component_less(std::string_view a, std::string_view b);

}  // namespace base::path

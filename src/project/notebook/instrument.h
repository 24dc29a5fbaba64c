// Putting the tracker cell into a notebook before a push and giving the user's file back
// afterwards, byte for byte.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"

namespace project::notebook {

namespace fs = std::filesystem;

/// The file's whole content, as stored: line ends and a byte-order mark kept. Throws
/// base::OsError when it cannot be read, base::UnicodeDecodeError when it is not UTF-8.
std::string read_exact(const fs::path& path);

/// The instrumented notebook's text: indent 2, ASCII escapes, "\n" line ends, no final one.
std::string notebook_text(const base::Json& document);

/// True when the last path component ends in ".ipynb" (any case) after a dot that is neither
/// its first nor its last character.
bool is_notebook_name(const fs::path& path);

/// Puts a fresh tracker cell first in the notebook at `path` and returns the undo text: the
/// file's content as read before. Returns nothing, touching no file, when the name is not a
/// notebook's; returns nothing, writing nothing, when the first cell already is a tracker
/// (this build's or the former release's). Throws what reading, parsing (base::JsonDecodeError),
/// the document's shape (base::TypeError) or the write throw; the file is then unchanged.
std::optional<std::string> inject_tracker(const fs::path& path);

/// inject_tracker that hands the undo text to `before_write` just before the notebook is
/// rewritten, so a copy can be kept first; when it throws, nothing is written.
std::optional<std::string> inject_tracker(const fs::path& path,
                                          const std::function<void(const std::string& undo)>& before_write);

/// The text inject_tracker would write for a notebook holding `text`, or nothing when its
/// first cell already is a tracker. Throws as inject_tracker does for bad notebook text.
std::optional<std::string> instrumented_text(const std::string& text);

/// True when the notebook text's first cell is a tracker cell (of any release). Throws for
/// text that is not a notebook.
bool starts_with_tracker_cell(const std::string& text);

/// Writes `undo` back to `path` unless the file already holds exactly it (then nothing is
/// written and its modification time stays). A file that cannot be read is written anew; one
/// that is not UTF-8 makes it throw base::UnicodeDecodeError without writing.
void restore_notebook(const fs::path& path, const std::string& undo);

/// Drops a leftover tracker cell in first place (only that one). True when one was removed;
/// false, writing nothing, otherwise.
bool remove_tracker(const fs::path& path);

}  // namespace project::notebook

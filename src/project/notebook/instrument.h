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
/// file's content as read before, less any tracker cell an earlier run left in it (cut out as
/// without_tracker does), so the notebook goes to Kaggle with one tracker and comes back with
/// none. Returns nothing, touching no file, when the name is not a notebook's; returns nothing,
/// writing nothing, when the first cell is a tracker, or a code cell that starts like the former
/// release's (see starts_like_former_tracker), and no cell below it is a tracker. Throws what
/// reading, parsing (base::JsonDecodeError), the document's shape (base::TypeError) or the write
/// throw; the file is then unchanged.
std::optional<std::string> inject_tracker(const fs::path& path);

/// What an injection leaves its caller: the user's text and the text the run put in its place.
struct Injection {
  std::string undo;
  std::string written;
};

/// inject_tracker that hands the undo text to `before_write` just before the notebook is
/// rewritten, so a copy can be kept first (when it throws, nothing is written), and returns
/// the instrumented text beside it.
std::optional<Injection> instrument(const fs::path& path,
                                    const std::function<void(const std::string& undo)>& before_write);

/// The text inject_tracker would write for a notebook holding `text`, or nothing when it would
/// write nothing. Throws as inject_tracker does for bad notebook text.
std::optional<std::string> instrumented_text(const std::string& text);

/// Throws what instrumenting `text` would throw for text that is no notebook: not UTF-8
/// (base::UnicodeDecodeError), not JSON (base::JsonDecodeError), not an object or "cells" not
/// a list (base::TypeError).
void require_notebook_text(const std::string& text);

/// True when a cell of the notebook text, wherever it stands, is a tracker cell (of any
/// release). Throws for text that is not a notebook.
bool holds_tracker_cell(const std::string& text);

/// Writes `undo` back to `path` unless the file already holds exactly it (then nothing is
/// written and its modification time stays). A file that cannot be read is written anew; one
/// that is not UTF-8 makes it throw base::UnicodeDecodeError without writing.
void restore_notebook(const fs::path& path, const std::string& undo);

/// How restore_notebook with the text the run wrote found the notebook.
enum class PutBack {
  Restored,        ///< it held what the run wrote (or nothing readable): the user's bytes are back
  Recreated,       ///< it was gone (moved or deleted): the user's bytes are back in its place
  TrackerRemoved,  ///< saved since by someone else: kept, with only its tracker cells taken out
  KeptAsIs,        ///< saved since by someone else, with no tracker cell: left alone
};

/// restore_notebook for a file that may have been saved since the run wrote `written`: the
/// undo text goes back only while the file still holds exactly `written` (or cannot be read, or
/// is gone), as read right before the rename; otherwise the file someone saved is kept, less
/// its tracker cells (see take_out_tracker). With no `written`, only the latter. A file that
/// already holds the undo text is Restored with nothing written, not even a temp file. Throws
/// base::OsError when a write fails; the file is then as it was.
PutBack restore_notebook(const fs::path& path, const std::string& undo, std::optional<std::string_view> written);

/// The notebook text without its tracker cells, wherever they stand, every other byte as it
/// was (the cells cut out of the text; should the text defeat that, the document written as the
/// injection writes it). A cell is a tracker by has_tracker; one that cannot be a cell is none.
/// Nothing when no cell is a tracker. Throws as parsing does for text that is not a notebook.
std::optional<std::string> without_tracker(const std::string& text);

/// Takes the tracker cells out of the notebook at `path` with without_tracker, the file
/// compared right before the rename with what was read. False, writing nothing, when no cell is
/// a tracker or the file is no notebook it can read; cells that are plainly no tracker answer
/// without the whole document being parsed. Throws base::OsError when the write fails.
bool take_out_tracker(const fs::path& path);

}  // namespace project::notebook

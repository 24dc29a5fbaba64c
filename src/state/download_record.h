// The text of a download's files record and of its journal's lines, written and read a piece
// at a time: a record of any size is never held whole, as text or as a document, and a line
// in the form this program writes is read without building a document.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "state/download_files.h"

namespace state::downloads::detail {

/// The record of `key`'s download as JSON: {"key", "folder", "folders", "folder_ids", "files"},
/// one file a line, handed to `out` a piece at a time.
void write_record(const std::function<void(std::string_view)>& out, std::string_view key, const PlacedFiles& record);

/// The record of `key` read from the file open as `fd` as it arrives, no further than
/// `max_bytes`: nothing when it is longer, no record, or another key's. Its journal is not set.
std::optional<PlacedFiles> read_record(int fd, std::string_view key, std::size_t max_bytes);

/// The journal's lines, without their line end.
std::string head_line(std::string_view key, std::string_view folder);
std::string placing_line(const PlacedFile& file);
std::string placed_line(const PlacedFile& file);
std::string made_line(std::string_view name, std::string_view id);

/// A journal line as read.
struct JournalLine {
  enum class Kind { Head, Placing, Placed, Made, Other } kind = Kind::Other;
  PlacedFile file;     ///< Placing, Placed
  std::string key;     ///< Head
  std::string folder;  ///< Head: the download's folder; Made: the folder's name
  std::string id;      ///< Made
};

/// One journal line; nothing when it cannot be read (one cut by a crash of the machine), and a
/// Head only for the key and folder of a head line.
std::optional<JournalLine> read_journal_line(std::string_view line, bool head);

}  // namespace state::downloads::detail

// Lines entered before: kept in memory and, when given a file, appended to it one entry per
// entered line. The file is created owner-only and never rewritten or truncated.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace term::editor {

class History {
 public:
  /// History in memory only.
  History() = default;
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  struct FileOptions {
    /// At most this many of the newest entries are loaded (the file keeps them all).
    size_t max_loaded = 10000;
    /// Called once, with the reason, when an append fails; the history goes on in memory.
    std::function<void(const std::string&)> on_error;
  };
  /// History on `path`: the file is created when missing with mode 0600 (and set to 0600
  /// when it exists), a symbolic link at `path` is refused, and its entries are loaded.
  /// Throws base::OsError when the file cannot be opened or read.
  static std::shared_ptr<History> open(const std::filesystem::path& path, FileOptions options);
  static std::shared_ptr<History> open(const std::filesystem::path& path) { return open(path, {}); }

  /// Entries, oldest first.
  const std::vector<std::string>& entries() const { return entries_; }
  /// Records an entered line: blank lines and a repeat of the newest entry are not kept; with
  /// a file, the entry is appended in one write.
  void add(std::string_view line);
  /// True while entries still go to a file.
  bool has_file() const { return fd_ >= 0; }

  /// The newest entry before index `before` that starts with `prefix` and differs from
  /// `current`; nothing when none does.
  std::optional<size_t> find_back(std::string_view prefix, size_t before, std::string_view current) const;
  /// The oldest entry after index `after` that starts with `prefix` and differs from `current`.
  std::optional<size_t> find_forward(std::string_view prefix, size_t after, std::string_view current) const;
  /// What the newest entry that begins with `line` adds to it ("" when none does, or when the
  /// line is blank).
  std::string suggestion(std::string_view line) const;

  /// The file form of one entry (a stamp line, then the entry's lines each after "+").
  static std::string encode_entry(std::string_view line, double wall_seconds);
  /// The entries a history file holds, oldest first.
  static std::vector<std::string> decode_file(std::string_view bytes);

 private:
  void append_to_file(std::string_view line);

  std::vector<std::string> entries_;
  int fd_ = -1;
  std::string path_;
  std::function<void(const std::string&)> on_error_;
};

}  // namespace term::editor

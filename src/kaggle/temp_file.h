// A file written beside its target under a temp name and moved over the target only once it is
// complete, so the target never holds part of what was meant.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/file.h"

namespace kaggle {

/// The temp file of one download; removed unless it was moved into place. Locked and recorded
/// while it lives (base::file::create_locked_temp), so that only a killed download's file is
/// swept.
/// Throws base::OsError when it cannot be written.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& target);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  std::uint64_t size() const { return size_; }
  void truncate();
  void append(std::string_view bytes);
  /// Made durable and renamed over `target` (a link there is replaced, not followed).
  void move_to(const std::filesystem::path& target);

 private:
  base::file::LockedTemp temp_;
  std::uint64_t size_ = 0;
  bool kept_ = false;
};

}  // namespace kaggle

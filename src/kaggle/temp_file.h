// A file written beside its target under a temp name and moved over the target only once it is
// complete, so the target never holds part of what was meant.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/temp.h"

namespace kaggle {

/// The temp file of one download (base::file::Temp); removed unless it was moved into place.
/// Locked and recorded while it lives, so that only a killed download's file is swept.
/// Throws base::OsError when it cannot be written.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& target);

  std::uint64_t size() const { return size_; }
  void truncate();
  void append(std::string_view bytes);
  /// Made durable and renamed over `target` (a link there is replaced, not followed), its
  /// folder synced after.
  void move_to(const std::filesystem::path& target);

 private:
  base::file::Temp temp_;
  std::uint64_t size_ = 0;
};

}  // namespace kaggle

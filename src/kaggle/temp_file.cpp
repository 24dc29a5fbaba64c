/*
 * Writes bytes through a temp file's descriptor, with size_ as both their count and the next write
 * position.
 */
#include "kaggle/temp_file.h"

#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace kaggle {

namespace fs = std::filesystem;

TempFile::TempFile(const fs::path& target) : temp_(base::file::Temp::file_beside(target, 0666)) {}

void TempFile::truncate() {
  if (::ftruncate(temp_.fd(), 0) != 0) base::throw_os_error("Cannot write " + temp_.path().string(), errno);
  size_ = 0;
}

void TempFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Writing at size_ ignores the descriptor's own offset, so truncate() needs no seek. After a
    // short write the loop goes on with the rest.
    ssize_t n = ::pwrite(temp_.fd(), bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0) {
      if (errno == EINTR) continue;
      base::throw_os_error("Cannot write " + temp_.path().string(), errno);
    }
    size_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void TempFile::move_to(const fs::path& target) { temp_.commit(target); }

}  // namespace kaggle

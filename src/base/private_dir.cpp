#include "base/private_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/file.h"
#include "base/file_lock.h"

namespace base::file {

namespace {

/// mkdtemp's six random characters.
constexpr std::size_t RANDOM_LENGTH = 6;
constexpr std::string_view RANDOM_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::filesystem::path system_temp() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

}  // namespace

PrivateDir::PrivateDir(const std::filesystem::path& parent, const std::string& prefix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string pattern = (parent / (prefix + std::string(RANDOM_LENGTH, 'X'))).string();
    if (!::mkdtemp(pattern.data())) throw_os_error("Cannot create a temporary folder in " + parent.string(), errno);
    int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      ::rmdir(pattern.c_str());
      throw_os_error("Cannot create a temporary folder in " + parent.string(), err);
    }
    if (lock_new_entry(fd)) {
      path_ = pattern;
      lock_fd_ = fd;
      return;
    }
    ::close(fd);  // a sweep took it before the lock did
  }
  throw_os_error("Cannot create a temporary folder in " + parent.string(), EEXIST);
}

PrivateDir::PrivateDir(const std::string& prefix) : PrivateDir(system_temp(), prefix) {}

PrivateDir::~PrivateDir() {
  remove_quietly(path_);
  ::close(lock_fd_);  // only once the folder is gone, so no sweep ever races the removal
}

bool is_private_dir_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + RANDOM_LENGTH && name.starts_with(prefix) &&
         name.find_first_not_of(RANDOM_ALPHABET, prefix.size()) == std::string_view::npos;
}

void remove_orphan_dirs(const std::filesystem::path& parent, std::string_view prefix) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (is_private_dir_name(it->path().filename().string(), prefix) && it->is_directory(kind) &&
        !it->is_symlink(kind)) {
      remove_if_orphaned(it->path());
    }
  }
}

void remove_orphan_dirs(std::string_view prefix) { remove_orphan_dirs(system_temp(), prefix); }

}  // namespace base::file

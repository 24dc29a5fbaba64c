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
#include "base/made_record.h"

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
  const auto record = record_folder();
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
      entry_ = record_made(record, path_, fd);  // only once locked, so no sweep takes it from its owner
      return;
    }
    ::close(fd);  // removed before the lock was taken
  }
  throw_os_error("Cannot create a temporary folder in " + parent.string(), EEXIST);
}

PrivateDir::PrivateDir(const std::string& prefix) : PrivateDir(system_temp(), prefix) {}

PrivateDir::~PrivateDir() {
  remove_quietly(path_);
  forget_made(entry_);
  ::close(lock_fd_);  // only once the folder is gone, so no sweep ever races the removal
}

bool is_private_dir_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + RANDOM_LENGTH && name.starts_with(prefix) &&
         name.find_first_not_of(RANDOM_ALPHABET, prefix.size()) == std::string_view::npos;
}

// A folder goes only when the record proves this program made it and no live process holds
// it: one of the same form of name, however it got there, is someone else's.
void remove_orphan_dirs(const std::filesystem::path& parent, std::string_view prefix) {
  const auto folder = folder_id(parent);
  if (!folder) return;
  sweep_made([&](const std::filesystem::path& made, bool is_folder) {
    return is_folder && is_private_dir_name(made.filename().string(), prefix) && lies_in(made, *folder, false);
  });
}

void remove_orphan_dirs(std::string_view prefix) { remove_orphan_dirs(system_temp(), prefix); }

}  // namespace base::file

// Swaps a folder for a link to another right after base::file::move_to_free_name kept a file
// aside in it: the moment a replacement written by path would land in the other folder.
#pragma once

#include <filesystem>
#include <functional>

#include "base/file.h"

namespace testing_support {

class SwapFolderOnceKept {
 public:
  /// `folder` goes to `moved_to`, and a link to `other` takes its path.
  SwapFolderOnceKept(std::filesystem::path folder, std::filesystem::path moved_to, std::filesystem::path other)
      : previous_(base::file::detail::set_kept_aside([=](const std::filesystem::path&) {
          std::filesystem::rename(folder, moved_to);
          std::filesystem::create_directory_symlink(other, folder);
        })) {}
  ~SwapFolderOnceKept() { base::file::detail::set_kept_aside(previous_); }
  SwapFolderOnceKept(const SwapFolderOnceKept&) = delete;
  SwapFolderOnceKept& operator=(const SwapFolderOnceKept&) = delete;

 private:
  std::function<void(const std::filesystem::path&)> previous_;
};

}  // namespace testing_support

// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
  /// Writes `bytes` to `rel` inside the folder, creating parents; returns the full path.
  std::filesystem::path write(const std::filesystem::path& rel, std::string_view bytes) const;
  /// The bytes of `rel` inside the folder (empty when missing).
  std::string read(const std::filesystem::path& rel) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support

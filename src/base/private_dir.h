// A private scratch folder for intermediate files (archives being built or downloaded).
#pragma once

#include <filesystem>

namespace base::file {

/// A folder only its owner can enter (0700), made with a fresh random name by mkdtemp, and
/// removed with everything in it when the object goes away — Ctrl-C and failures included.
class PrivateDir {
 public:
  /// Creates "<parent>/<prefix>XXXXXX". Throws base::OsError.
  PrivateDir(const std::filesystem::path& parent, const std::string& prefix);
  /// The same under the system's temporary folder (TMPDIR, else /tmp).
  explicit PrivateDir(const std::string& prefix);
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace base::file

#include "base/private_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/file.h"

namespace base::file {

namespace {

std::filesystem::path system_temp() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : dir;
}

}  // namespace

PrivateDir::PrivateDir(const std::filesystem::path& parent, const std::string& prefix) {
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw_os_error("Cannot create a temporary folder in " + parent.string(), errno);
  path_ = pattern;
}

PrivateDir::PrivateDir(const std::string& prefix) : PrivateDir(system_temp(), prefix) {}

PrivateDir::~PrivateDir() { remove_quietly(path_); }

}  // namespace base::file

#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "base/error.h"

namespace base::file {

namespace fs = std::filesystem;

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

std::string random_token() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
  std::string out;
  for (int i = 0; i < 10; ++i) out += alphabet[rng() % (sizeof alphabet - 1)];
  return out;
}

void write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error("Cannot write " + path.string(), errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

std::string read(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) throw_os_error("Cannot read " + path.string(), errno);
  struct stat st {};
  if (::fstat(fd.fd, &st) == 0 && S_ISDIR(st.st_mode)) throw_os_error("Cannot read " + path.string(), EISDIR);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error("Cannot read " + path.string(), errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> read_if_exists(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  return read(path);
}

fs::path temp_name_beside(const fs::path& target) {
  return target.parent_path() / (target.filename().string() + "." + random_token() + ".tmp");
}

void make_dirs(const fs::path& dir, mode_t mode) {
  if (dir.empty()) return;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw_os_error("Cannot create folder " + dir.string(), EEXIST);
  }
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) make_dirs(parent, mode);
  if (::mkdir(dir.c_str(), mode) == 0) return;
  int err = errno;
  // EEXIST is fine only when a folder is there now (another process made it); a dangling link
  // or a file is not.
  if (err == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw_os_error("Cannot create folder " + dir.string(), err);
}

void write_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  fs::path dir = path.parent_path();
  if (options.make_parents) make_dirs(dir, options.dir_mode);

  mode_t mode = 0;
  bool have_mode = false;
  struct stat st {};
  if (options.keep_mode && ::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
    have_mode = true;
  } else if (options.new_mode) {
    mode = *options.new_mode;
    have_mode = true;
  }

  fs::path tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    tmp = temp_name_beside(path);
    // With known bits the file stays private until fchmod; otherwise the umask applies.
    raw = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, have_mode ? 0600 : 0666);
    if (raw < 0 && errno != EEXIST) throw_os_error("Cannot write " + path.string(), errno);
  }
  if (raw < 0) throw_os_error("Cannot write " + path.string(), EEXIST);
  Fd fd(raw);
  try {
    write_all(fd.fd, bytes, path);
    if (have_mode && ::fchmod(fd.fd, mode) != 0) throw_os_error("Cannot write " + path.string(), errno);
    if (::fsync(fd.fd) != 0) throw_os_error("Cannot write " + path.string(), errno);
    if (::close(fd.release()) != 0) throw_os_error("Cannot write " + path.string(), errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) throw_os_error("Cannot write " + path.string(), errno);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  sync_dir(dir);
}

void remove_quietly(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove_all(path, ec);
}

}  // namespace base::file

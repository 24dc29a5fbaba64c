// Writing a zip archive from local files (extraction: archive_extract.cpp).
#include "kaggle/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/error.h"
#include "base/signals.h"
#include "kaggle/archive_api.h"

namespace kaggle::archive {

namespace {

constexpr size_t BLOCK = 64 * 1024;

std::string error_text(struct archive* a) {
  const char* text = libarchive().error_string(a);
  return text ? text : "unknown archive error";
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

struct ZipWriter::Impl {
  struct archive* a = nullptr;
  fs::path target;
  bool closed = false;
  ~Impl() {
    if (a) libarchive().write_free(a);
  }

  /// Ends with why `what` failed: a file with no room left (a full disk, the system's size
  /// limit) as the system says it, not as a fault of the archive.
  [[noreturn]] void failed(const std::string& what) const {
    const int err = libarchive().error_number(a);
    if (base::is_disk_full(err) || err == EFBIG) base::throw_os_error("Cannot write " + target.string(), err);
    throw ArchiveError(what + ": " + error_text(a));
  }

  /// Writes an entry's header; the caller then writes exactly `size` bytes.
  void header(const std::string& name, unsigned type, std::int64_t size, std::time_t mtime, int perm) {
    const auto& api = libarchive();
    struct archive_entry* entry = api.entry_new();
    if (!entry) throw ArchiveError("Out of memory adding " + name);
    api.entry_set_pathname(entry, name.c_str());
    api.entry_set_filetype(entry, type);
    api.entry_set_perm(entry, perm);
    api.entry_set_size(entry, size);
    api.entry_set_mtime(entry, mtime, 0);
    int r = api.write_header(a, entry);
    api.entry_free(entry);
    if (r < ARCHIVE_WARN) failed("Cannot add " + name + " to the archive");
  }

  void data(const std::string& name, const char* bytes, size_t size) {
    while (size > 0) {
      auto n = libarchive().write_data(a, bytes, size);
      if (n <= 0) failed("Cannot add " + name + " to the archive");
      bytes += n;
      size -= static_cast<size_t>(n);
    }
  }
};

ZipWriter::ZipWriter(const fs::path& target) : impl_(std::make_unique<Impl>()), target_(target) {
  const auto& api = libarchive();
  impl_->target = target;
  impl_->a = api.write_new();
  if (!impl_->a) throw ArchiveError("Out of memory creating " + target.string());
  if (api.write_set_format_zip(impl_->a) != ARCHIVE_OK ||
      api.write_open_filename(impl_->a, target.c_str()) != ARCHIVE_OK) {
    throw ArchiveError("Cannot create the archive " + target.string() + ": " + error_text(impl_->a));
  }
}

ZipWriter::~ZipWriter() = default;

void ZipWriter::add_file(const std::string& name, const fs::path& source) {
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);  // a FIFO must not block
  if (fd < 0) base::throw_os_error("Cannot read " + source.string(), errno);
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) base::throw_os_error("Cannot read " + source.string(), errno);
  if (!S_ISREG(st.st_mode)) throw base::OsError("Not a regular file: " + source.string(), EINVAL);
  impl_->header(name, AE_IFREG, st.st_size, st.st_mtime, 0644);
  std::string block(BLOCK, '\0');
  std::int64_t left = st.st_size;
  while (left > 0) {
    base::signals::check();
    ssize_t n = ::read(fd, block.data(), static_cast<size_t>(std::min<std::int64_t>(left, BLOCK)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) base::throw_os_error("Cannot read " + source.string(), errno);
    if (n == 0) throw ArchiveError(source.string() + " shrank while it was being archived");
    impl_->data(name, block.data(), static_cast<size_t>(n));
    left -= n;
  }
}

void ZipWriter::add_bytes(const std::string& name, std::string_view bytes) {
  impl_->header(name, AE_IFREG, static_cast<std::int64_t>(bytes.size()), std::time(nullptr), 0644);
  impl_->data(name, bytes.data(), bytes.size());
}

void ZipWriter::add_directory(const std::string& name) {
  std::string dir = name.empty() || name.back() == '/' ? name : name + "/";
  impl_->header(dir, AE_IFDIR, 0, std::time(nullptr), 0755);
}

void ZipWriter::close() {
  if (impl_->closed) return;
  impl_->closed = true;
  if (libarchive().write_close(impl_->a) != ARCHIVE_OK) {
    impl_->failed("Cannot complete the archive " + target_.string());
  }
}

}  // namespace kaggle::archive

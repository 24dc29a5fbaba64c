#include "kaggle/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "base/error.h"
#include "base/file.h"
#include "base/path.h"
#include "base/signals.h"
#include "kaggle/archive_api.h"

namespace kaggle::archive {

namespace {

constexpr size_t BLOCK = 64 * 1024;

std::string error_text(struct archive* a) {
  const char* text = libarchive().error_string(a);
  return text ? text : "unknown archive error";
}

/// The entry's name as the archive gives it: its UTF-8 form when the archive says which,
/// else the raw bytes.
std::string entry_name(struct archive_entry* entry) {
  const auto& api = libarchive();
  if (const char* utf8 = api.entry_pathname_utf8(entry)) return utf8;
  const char* raw = api.entry_pathname(entry);
  return raw ? raw : "";
}

/// Where an entry may go inside `root`, or why it may not.
struct Placement {
  fs::path target;
  std::optional<std::string> refusal;
};

Placement place(struct archive_entry* entry, const std::string& name, const fs::path& root) {
  const auto& api = libarchive();
  const auto type = api.entry_filetype(entry);
  // A hard link entry carries a regular file type and a link name.
  if (type == AE_IFLNK || api.entry_hardlink(entry)) return {{}, "links are not extracted"};
  if (type != AE_IFREG && type != AE_IFDIR) return {{}, "only files and folders are extracted"};
  auto target = base::path::confine(root, name);
  if (!target) return {{}, "it would leave the folder"};
  if (type == AE_IFREG && *target == root) return {{}, "it names no file"};
  return {*target, std::nullopt};
}

struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

struct ReadArchive {
  struct archive* a = libarchive().read_new();
  ~ReadArchive() { libarchive().read_free(a); }
};

struct DiskWriter {
  struct archive* a = libarchive().write_disk_new();
  ~DiskWriter() { libarchive().write_free(a); }
};

/// A write to disk that failed: with the system's own reason (a full disk, say) an OsError, for
/// the archive is not at fault; else an ArchiveError.
[[noreturn]] void write_failed(struct archive* out, const std::string& name) {
  const int err = libarchive().error_number(out);
  if (err > 0) base::throw_os_error("Cannot extract " + name, err);
  throw ArchiveError("Cannot extract " + name + ": " + error_text(out));
}

/// Makes the missing folders `target` needs, after libarchive could not: it keeps no errno of
/// its own for such a folder, so a disk with no room for one is learned here, and ends the
/// extraction as a full disk does. Whether any folder was made (the entry may be tried again).
bool make_missing_folders(const fs::path& target, const std::string& name) {
  const fs::path parent = target.parent_path();
  struct stat st {};
  if (::lstat(parent.c_str(), &st) == 0) return false;
  try {
    base::file::make_dirs(parent);
    return true;
  } catch (const base::OsError& e) {
    if (base::is_disk_full(e.error_number())) base::throw_os_error("Cannot extract " + name, e.error_number());
    return false;
  }
}

void copy_data(struct archive* in, struct archive* out, const std::string& name) {
  const auto& api = libarchive();
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int r;
  while ((r = api.read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
    base::signals::check();
    if (api.write_data_block(out, block, size, offset) < ARCHIVE_OK) write_failed(out, name);
  }
  if (r != ARCHIVE_EOF) throw ArchiveError("Cannot read " + name + " from the archive: " + error_text(in));
}

}  // namespace

Extracted extract_zip(const fs::path& zip, const fs::path& dest, const std::function<void(const fs::path&)>& written) {
  const auto& api = libarchive();
  base::file::make_dirs(dest);
  // A resolved root has no links on its way, so the secure-links check below only ever judges
  // what lies inside the folder.
  const fs::path root = base::path::resolve(dest);

  // Opened by us: never through a link put in its place, never waiting on a FIFO.
  int fd = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw ArchiveError("Cannot open the archive " + zip.string() + ": " + std::strerror(errno));
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw ArchiveError("Cannot open the archive " + zip.string() + ": not a regular file");
  }

  ReadArchive in;
  DiskWriter out;
  if (!in.a || !out.a) throw ArchiveError("Out of memory opening " + zip.string());
  api.read_support_format_zip(in.a);
  if (api.read_open_fd(in.a, fd, BLOCK) != ARCHIVE_OK) {
    throw ArchiveError("Cannot open the archive " + zip.string() + ": " + error_text(in.a));
  }
  // Every target is absolute (root joined with the entry's name), so absolute names and ".."
  // are refused by place() on the entry's own name; libarchive then refuses a write that a link
  // on disk would redirect, and any ".." that slipped through.
  api.write_disk_set_options(out.a, ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  Extracted result;
  while (true) {
    base::signals::check();
    struct archive_entry* entry = nullptr;
    int r = api.read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw ArchiveError("Cannot read the archive " + zip.string() + ": " + error_text(in.a));
    const std::string name = entry_name(entry);
    auto placement = place(entry, name, root);
    if (placement.refusal) {
      result.refused.push_back({name, *placement.refusal});
      continue;
    }
    const bool regular = api.entry_filetype(entry) == AE_IFREG;
    api.entry_set_pathname(entry, placement.target.c_str());
    int header = api.write_header(out.a, entry);
    if (header < ARCHIVE_WARN && !base::is_disk_full(api.error_number(out.a)) &&
        make_missing_folders(placement.target, name)) {
      header = api.write_header(out.a, entry);
    }
    // Told before its bytes are written, and even when refused: a failure part-way leaves no
    // file or folder the caller could not tell its own.
    if (written) written(placement.target);
    if (header < ARCHIVE_WARN) {
      // A full disk refuses every entry after this one alike: it ends the extraction.
      if (base::is_disk_full(api.error_number(out.a))) write_failed(out.a, name);
      result.refused.push_back({name, error_text(out.a)});
      continue;
    }
    if (regular) copy_data(in.a, out.a, name);
    if (api.write_finish_entry(out.a) < ARCHIVE_WARN) write_failed(out.a, name);
    if (regular) result.files.push_back(placement.target);
  }
  return result;
}

// ---- ZipWriter ------------------------------------------------------------------------------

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

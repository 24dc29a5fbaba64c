// Extracting a zip that came from outside, written by us through the folders held open on the
// way: each folder is opened once below the destination (or made there) and held while its
// files go in, so no link can redirect a write, and a file's identity is read once, from the
// descriptor that made it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/file.h"
#include "base/text.h"
#include "base/signals.h"
#include "kaggle/archive.h"
#include "kaggle/archive_api.h"

namespace kaggle::archive {

namespace {

using base::file::FolderFd;

constexpr size_t BLOCK = 64 * 1024;

/// Folders held at once; past it, those held are let go (an archive that jumps between many).
constexpr size_t HELD_FOLDERS = 128;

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

/// Where an entry goes below the destination: its name's parts, "." and empty ones left out;
/// or why it may not go anywhere.
struct Placement {
  std::vector<std::string> parts;
  std::optional<std::string> refusal;
};

Placement place(struct archive_entry* entry, const std::string& name) {
  const auto& api = libarchive();
  const auto type = api.entry_filetype(entry);
  // A hard link entry carries a regular file type and a link name.
  if (type == AE_IFLNK || api.entry_hardlink(entry)) return {{}, "links are not extracted"};
  if (type != AE_IFREG && type != AE_IFDIR) return {{}, "only files and folders are extracted"};
  // Judged on the name alone: every folder on the way is entered by its descriptor, never
  // through a link, so what is left to refuse is a name that climbs out.
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return {{}, "it would leave the folder"};
  Placement out;
  for (const auto& part : base::text::split(name, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return {{}, "it would leave the folder"};
    out.parts.push_back(part);
  }
  if (type == AE_IFREG && out.parts.empty()) return {{}, "it names no file"};
  return out;
}

/// A write the disk refused ends the extraction as the system says (a full disk, say): the
/// archive is not at fault.
[[noreturn]] void write_failed(const std::string& name, int err) { base::throw_os_error("Cannot extract " + name, err); }

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct ReadArchive {
  struct archive* a = libarchive().read_new();
  ~ReadArchive() { libarchive().read_free(a); }
};

/// The folders below the destination, each entered (or made) once, by its descriptor, from the
/// one above it, never through a link.
class Folders {
 public:
  Folders(const FolderFd& root, fs::path root_path, const MadeWatch& made)
      : root_(root), root_path_(std::move(root_path)), made_(made) {}

  /// The folder `parts[0..count)` below the destination, made with `mode` where missing; nothing,
  /// with why in `refusal`, when something else stands in its way. Throws base::OsError when
  /// the disk has no room for it.
  const FolderFd* get(const std::vector<std::string>& parts, size_t count, mode_t mode, std::string& refusal) {
    if (held_.size() > HELD_FOLDERS) held_.clear();
    return enter(parts, count, mode, refusal);
  }

 private:
  const FolderFd* enter(const std::vector<std::string>& parts, size_t count, mode_t mode, std::string& refusal) {
    if (count == 0) return &root_;
    std::string key;
    for (size_t i = 0; i < count; ++i) key += (i ? "/" : "") + parts[i];
    if (auto it = held_.find(key); it != held_.end()) return &it->second;
    const FolderFd* above = enter(parts, count - 1, 0777, refusal);
    if (!above) return nullptr;
    const std::string& name = parts[count - 1];
    auto folder = above->child(name);
    if (!folder && errno == ENOENT) {
      if (::mkdirat(above->get(), name.c_str(), mode) == 0) {
        folder = above->child(name);
        if (folder && made_) made_({root_path_ / key, true, folder->made_id()});
      } else if (base::is_disk_full(errno)) {
        write_failed(key, errno);
      } else if (errno == EEXIST) {
        folder = above->child(name);
      }
    }
    if (!folder) {
      refusal = "a file in the folder is in its way";
      return nullptr;
    }
    return &held_.emplace(key, std::move(*folder)).first->second;
  }

  const FolderFd& root_;
  fs::path root_path_;
  const MadeWatch& made_;
  std::map<std::string, FolderFd> held_;
};

/// Writes the entry's bytes to `fd` where the archive places them. Throws on a failed write.
void copy_data(struct archive* in, int fd, const std::string& name) {
  const auto& api = libarchive();
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  int r;
  while ((r = api.read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
    base::signals::check();
    const char* bytes = static_cast<const char*>(block);
    while (size > 0) {
      const ssize_t n = ::pwrite(fd, bytes, size, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) write_failed(name, n < 0 ? errno : ENOSPC);
      bytes += n;
      size -= static_cast<size_t>(n);
      offset += n;
    }
  }
  if (r != ARCHIVE_EOF) throw ArchiveError("Cannot read " + name + " from the archive: " + error_text(in));
}

/// Why an entry cannot be put at its name: what stands there.
std::string in_the_way(const struct stat& there) {
  return S_ISDIR(there.st_mode)   ? "a folder of that name is already there"
         : S_ISLNK(there.st_mode) ? "a link in the folder is in its way"
                                  : "a file in the folder is in its way";
}

/// Makes way for a file of `name` in `dir`: an earlier file of ours of that name (a later entry
/// of the same name) goes; false, with why in `refusal`, when something else stands there.
bool make_way(const FolderFd& dir, const std::string& name, std::string& refusal) {
  const auto there = dir.entry(name);
  if (there && S_ISREG(there->st_mode) && dir.remove(name, false) == 0) return true;
  refusal = there ? in_the_way(*there) : std::strerror(EEXIST);
  return false;
}

/// Creates the file `name` in `dir` with `mode` (the umask applies), at its name at once; -1
/// with why in `refusal` when it cannot.
int create_named(const FolderFd& dir, const std::string& name, mode_t mode, const std::string& shown,
                 std::string& refusal) {
  constexpr int FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(dir.get(), name.c_str(), FLAGS, mode);
  if (fd < 0 && errno == EEXIST && make_way(dir, name, refusal)) fd = ::openat(dir.get(), name.c_str(), FLAGS, mode);
  if (fd >= 0) return fd;
  if (base::is_disk_full(errno)) write_failed(shown, errno);
  if (errno != EEXIST) refusal = std::strerror(errno);
  return -1;
}

/// Copies what the file open as `from` holds into the empty file open as `to`.
void copy_bytes(int from, int to, const std::string& name) {
  std::vector<char> block(BLOCK);
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(from, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) write_failed(name, errno);
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(to, block.data() + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) write_failed(name, w < 0 ? errno : ENOSPC);
      done += w;
    }
    at += n;
  }
}

/// Gives the nameless file open as `fd` the name `name` in `dir`: through its descriptor, or,
/// without the right to link one (`by_descriptor` turns false then, for the next ones), through
/// its name in /proc. The errno, or 0.
int link_named(int fd, const FolderFd& dir, const std::string& name, bool& by_descriptor) {
  if (by_descriptor) {
    if (::linkat(fd, "", dir.get(), name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EACCES) return errno;
    by_descriptor = false;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, proc.c_str(), dir.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

class Extraction {
 public:
  Extraction(const FolderFd& dest, const fs::path& dest_path, const MadeWatch& made)
      : dest_path_(dest_path), made_(made), folders_(dest, dest_path, made) {}

  void entry(struct archive* in, struct archive_entry* entry) {
    const auto& api = libarchive();
    const std::string name = entry_name(entry);
    auto placement = place(entry, name);
    if (placement.refusal) return refuse(name, *placement.refusal);
    const auto& parts = placement.parts;
    const mode_t perm = api.entry_perm(entry) & 0777;
    std::string refusal;
    if (api.entry_filetype(entry) == AE_IFDIR) {
      // As made for an archive's folder entry: always enterable by its owner.
      if (!folders_.get(parts, parts.size(), (perm | 0700) & 0775, refusal)) refuse(name, refusal);
      return;
    }
    const FolderFd* dir = folders_.get(parts, parts.size() - 1, 0777, refusal);
    if (!dir) return refuse(name, refusal);
    std::string below;
    for (const auto& part : parts) below += (below.empty() ? "" : "/") + part;
    // Made without a name where the file system can, and named only once it was told and its
    // bytes are in: a kill at any moment leaves no file the caller could not tell its own.
    int fd = nameless_ ? ::openat(dir->get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, perm) : -1;
    if (fd < 0 && nameless_) {
      if (base::is_disk_full(errno)) write_failed(name, errno);
      nameless_ = false;  // made at their names from here on
    }
    const bool named = fd < 0;
    if (named) fd = create_named(*dir, parts.back(), perm, name, refusal);
    if (fd < 0) return refuse(name, refusal);
    FdCloser closer{fd};
    // Told before its bytes are written, and before its name where it has one already.
    auto id = base::file::MadeId::of(fd);
    if (made_) made_({dest_path_ / below, false, id});
    copy_data(in, fd, name);
    if (!named) {
      int err = link_named(fd, *dir, parts.back(), by_descriptor_);
      if (err == EEXIST) {
        err = make_way(*dir, parts.back(), refusal) ? link_named(fd, *dir, parts.back(), by_descriptor_) : -1;
      }
      if (err > 0 && base::is_disk_full(err)) write_failed(name, err);
      if (err > 0 && err != EEXIST) {
        // A file system that makes files without a name but will not name them: this one's
        // bytes go to a file made at its name, and so do the next ones'.
        nameless_ = false;
        const int copy = create_named(*dir, parts.back(), perm, name, refusal);
        if (copy < 0) return refuse(name, refusal);
        closer.fd = copy;
        id = base::file::MadeId::of(copy);
        if (made_) made_({dest_path_ / below, false, id});
        copy_bytes(fd, copy, name);
        ::close(fd);
        fd = copy;
        err = 0;
      }
      if (err != 0) return refuse(name, err > 0 ? std::strerror(err) : refusal);
    }
    // Its bytes and times as written and named, read through the same descriptor: its id as made.
    struct stat st {};
    std::optional<base::file::SeenEntry> seen;
    if (id && ::fstat(fd, &st) == 0) {
      const base::file::FileBytes bytes = base::file::FileBytes::of(st);
      seen = base::file::SeenEntry{*id, st.st_mode, bytes.size, bytes.mtime_ns,
                                   static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
    }
    result_.files.push_back({std::move(below), seen});
  }

  Extracted result() { return std::move(result_); }

 private:
  void refuse(const std::string& name, const std::string& why) { result_.refused.push_back({name, why}); }

  fs::path dest_path_;
  const MadeWatch& made_;
  Folders folders_;
  Extracted result_;
  bool nameless_ = true;       ///< the file system makes files without a name
  bool by_descriptor_ = true;  ///< this process may name one through its descriptor
};

}  // namespace

Extracted extract_zip(const fs::path& zip, const fs::path& dest, const MadeWatch& made) {
  base::file::make_dirs(dest);
  errno = 0;
  const auto folder = FolderFd::open_followed(dest);
  if (!folder) base::throw_os_error("Cannot extract into " + dest.string(), errno != 0 ? errno : ENOENT);
  return extract_zip(zip, *folder, dest, made);
}

Extracted extract_zip(const fs::path& zip, const FolderFd& dest, const fs::path& dest_path, const MadeWatch& made) {
  const auto& api = libarchive();
  // Opened by us: never through a link put in its place, never waiting on a FIFO.
  int fd = ::open(zip.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) throw ArchiveError("Cannot open the archive " + zip.string() + ": " + std::strerror(errno));
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    throw ArchiveError("Cannot open the archive " + zip.string() + ": not a regular file");
  }

  ReadArchive in;
  if (!in.a) throw ArchiveError("Out of memory opening " + zip.string());
  api.read_support_format_zip(in.a);
  if (api.read_open_fd(in.a, fd, BLOCK) != ARCHIVE_OK) {
    throw ArchiveError("Cannot open the archive " + zip.string() + ": " + error_text(in.a));
  }
  Extraction extraction(dest, dest_path, made);
  while (true) {
    base::signals::check();
    struct archive_entry* entry = nullptr;
    int r = api.read_next_header(in.a, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw ArchiveError("Cannot read the archive " + zip.string() + ": " + error_text(in.a));
    extraction.entry(in.a, entry);
  }
  return extraction.result();
}

}  // namespace kaggle::archive
